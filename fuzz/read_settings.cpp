// read_settings on an arbitrary Routelume.ini: every bounded value lies
// within its bounds and every value is finite.
#include <cmath>

#include "settings/settings.h"
#include "support.h"

namespace {

template <class T>
void check_within(T value, T low, T high, const char* what) {
    fuzz::check(value >= low && value <= high, what);
}

void check_bounds() {
    const auto& a = settings.Arrows;
    const auto& t = settings.TurnSigns;
    check_within(a.Sink, 0.0f, 0.9f, "Arrows.Sink");
    fuzz::check(a.Spacing >= 2, "Arrows.Spacing");
    check_within(a.SpacingSeconds, 0.0f, 5.0f, "Arrows.SpacingSeconds");
    fuzz::check(a.MaxDistance >= a.MinDistance + 5, "Arrows.MaxDistance above MinDistance");
    check_within(a.MaxCount, 1, 30, "Arrows.MaxCount");
    check_within(a.CurveTurnDegrees, 0.0f, 90.0f, "Arrows.CurveTurnDegrees");
    check_within(a.SpeedLookahead, 0.0f, 10.0f, "Arrows.SpeedLookahead");
    fuzz::check(a.FadeTimeMs >= 1, "Arrows.FadeTimeMs");
    fuzz::check(a.KeepDistance <= a.MinDistance, "Arrows.KeepDistance");
    check_within(a.GlowIntensity, 0.0f, 2000.0f, "Arrows.GlowIntensity");
    check_within(a.GlowRange, 0.5f, 40.0f, "Arrows.GlowRange");
    fuzz::check(a.GlowMaxLights >= 0, "Arrows.GlowMaxLights");
    check_within(a.MarkerScale, 0.2f, 10.0f, "Arrows.MarkerScale");
    check_within(a.MarkerOpacity, 0.0f, 1.0f, "Arrows.MarkerOpacity");
    check_within(a.MarkerThickness, 0.05f, 1.0f, "Arrows.MarkerThickness");
    check_within(a.MarkerTilt, 0.0f, 80.0f, "Arrows.MarkerTilt");
    check_within(t.MarkerScale, 0.2f, 10.0f, "TurnSigns.MarkerScale");
    check_within(t.MarkerOpacity, 0.0f, 1.0f, "TurnSigns.MarkerOpacity");
    check_within(t.KeepAngle, 0.0f, 80.0f, "TurnSigns.KeepAngle");
    check_within(t.TurnDegrees, 10.0f, 170.0f, "TurnSigns.TurnDegrees");
    check_within(t.TurnLook, 4.0f, 60.0f, "TurnSigns.TurnLook");
    check_within(t.Height, 0.5f, 30.0f, "TurnSigns.Height");
    check_within(t.MaxDistance, 20.0f, 400.0f, "TurnSigns.MaxDistance");
    check_within(t.MinDistance, -20.0f, 100.0f, "TurnSigns.MinDistance");
}

void check_finite_values() {
    const auto& a = settings.Arrows;
    for (const float v : {settings.Route.ArriveDistance, a.Height, a.Spacing, a.MinDistance, a.MaxDistance,
                          a.SpeedMaxDistance, a.KeepDistance, a.GlowOffset})
        fuzz::check_finite(v, "an unbounded setting is finite");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::scratch_folder();
    fuzz::write_file(settings_ini_path(), {reinterpret_cast<const char*>(data), size});
    settings = Settings{};
    read_settings();
    check_bounds();
    check_finite_values();
    return 0;
}
