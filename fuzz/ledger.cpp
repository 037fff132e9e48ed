// The marker ledger: an arbitrary file is read without a fault and every
// handle it deletes is one the file names; and what a load writes, the next
// load of the same process reads back, handle for handle, in order.
#include <string>
#include <vector>

#include "markers/markers.h"
#include "platform/platform.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::scratch_folder();
    fuzz::install_recording_host();
    fuzz::Input input{data, size};
    const uint8_t mode = input.byte();

    if (mode % 2 == 0) {
        // Round trip: the handles come from the input.
        markers = MarkersState{};
        for (uint32_t n = input.byte() * 8u + input.byte(); n > 0 && input.left >= 4; --n)
            markers.live_markers.push_back(static_cast<int32_t>(input.word()));
        const std::vector<int32_t> written = markers.live_markers;
        markers.dirty = true;
        write_marker_ledger(true);
        fuzz::deleted_handles.clear();
        clean_marker_ledger();
        fuzz::check(fuzz::deleted_handles == written, "the ledger reads back the handles written");
    } else {
        // Any file: only handles, and no more of them than the file has numbers.
        const std::string_view text = input.rest();
        const std::string own = "pid " + std::to_string(platform::process_id()) + "\n";
        fuzz::write_file(marker_ledger_path(),
                         mode % 4 == 1 ? own + std::string(text) : std::string(text));
        fuzz::deleted_handles.clear();
        clean_marker_ledger();
        fuzz::check(fuzz::deleted_handles.size() <= (text.size() + 1) / 2,
                    "no more deletions than numbers");
        fuzz::check(!platform::file_exists(marker_ledger_path().c_str()), "the ledger is gone once read");
    }
    return 0;
}
