// The driver's speed profile and its moves, the polyline it moves on, the
// wrong turn, and the trace line format.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "drive/detour.h"
#include "drive/driver.h"
#include "oracle/polyline.h"
#include "output/trace.h"

namespace sim {
namespace {

// 200 m east, a quarter circle of radius r to the north, 200 m north.
Polyline corner(float r) {
    // The three stretches meet without repeating a point. The first ends at x = 195, the arc
    // starts at (200, 0) and ends at (200 + r, r), and the last begins 5 m beyond that. A repeated
    // point would add a piece of length 0 with no direction.
    std::vector<Vec3> p;
    for (float x = 0; x < 200; x += 5) p.push_back({x, 0, 0});
    for (int i = 0; i <= 20; ++i) {
        // The arc has 21 points, 4.5 degrees apart. At i = 0 it heads east and at i = 20 north, in
        // line with the straights on either side.
        float a = static_cast<float>(M_PI / 2 * i / 20);
        p.push_back({200 + r * std::sin(a), r - r * std::cos(a), 0});
    }
    for (float y = r + 5; y <= r + 200; y += 5) p.push_back({200 + r, y, 0});
    return make_polyline(p);
}

TEST(SpeedProfile, CruisesOnTheStraightAndSlowsForTheBend) {
    SpeedLimits limits;
    limits.cruise = 20;
    Polyline line = corner(15);
    SpeedProfile profile = make_speed_profile(line, limits, true);
    // A quarter circle of radius 15 is about 23.6 m long, so the bend runs from 200 to roughly
    // 223.6 m along the line.
    float bend_start = 200, bend_end = 200 + 15 * static_cast<float>(M_PI) / 2;
    // On a circle the sideways acceleration is v * v / r, so the limit allows v = sqrt(a * r). The
    // checks leave some room above it, since the line is made of short straight pieces and not a
    // true arc.
    float in_bend = std::sqrt(limits.lateral_acceleration * 15);
    EXPECT_FLOAT_EQ(profile_speed(profile, 20), 20);
    EXPECT_LE(profile_speed(profile, (bend_start + bend_end) / 2), in_bend * 1.15f);
    // Braking in time: never faster than the bend allows with the planned deceleration.
    for (float d = 5; d < 100; d += 5) {
        // From speed v, braking at b over a distance d ends at the bend speed when v * v = bend *
        // bend + 2 * b * d. The factor 1.3 on the square gives about 14 percent on the bend speed,
        // much like the 1.15 above.
        float allowed = std::sqrt(in_bend * in_bend * 1.3f + 2 * limits.braking * d);
        EXPECT_LE(profile_speed(profile, bend_start - d), allowed + 0.5f) << d;
    }
    EXPECT_LT(profile_speed(profile, bend_start - 30), 20);
    // The profile was made with the last argument true, which brings it down to 0 at the end of
    // the line.
    EXPECT_FLOAT_EQ(profile_speed(profile, line.length), 0);
    EXPECT_GT(profile_speed(profile, bend_end + 60), 10);
}

TEST(SpeedProfile, SharperBendsAreTakenSlower) {
    SpeedLimits limits;
    std::map<float, float> slowest;
    for (float r : {8.0f, 20.0f, 60.0f}) {
        // Made with false, so there is no stop at the end. Otherwise the slowest speed would be
        // the 0 there for every radius and would say nothing about the bends.
        SpeedProfile p = make_speed_profile(corner(r), limits, false);
        slowest[r] = *std::min_element(p.speed.begin(), p.speed.end());
    }
    EXPECT_LT(slowest[8], slowest[20]);
    EXPECT_LT(slowest[20], slowest[60]);
    EXPECT_GE(slowest[8], limits.minimum);
}

TEST(Driver, AcceleratesKeepsToTheProfileAndStopsAtTheEnd) {
    SpeedLimits limits;
    limits.cruise = 15;
    Driver d;
    // The start position lies 3 m before the path and 1 m beside it, and is taken to the nearest
    // point of the path, its start.
    set_driver_path(d, corner(15), limits, true, {-3, 1, 0});
    EXPECT_NEAR(d.s, 0, 1e-3);
    float dt = 1.0f / 60;
    float fastest = 0;
    // Two minutes of frames for a path of about 424 m, which takes some 28 s at 15 m/s, so the car
    // has long stopped when the loop ends.
    for (int i = 0; i < 60 * 120; ++i) {
        float before = d.velocity;
        // The profile is read below at the place before this step, found by taking the distance
        // just driven off s. The floor of 0.5 is needed since the profile falls to 0 at the end.
        drive(d, limits.cruise, dt, limits);
        EXPECT_LE(d.velocity - before, limits.acceleration * dt + 1e-4f);
        // Within the profile, but for a walking pace at the very end.
        EXPECT_LE(d.velocity, std::max(profile_speed(d.profile, d.s - d.velocity * dt), 0.5f) + 1e-3f);
        fastest = std::max(fastest, d.velocity);
    }
    EXPECT_NEAR(fastest, 15, 0.01);
    EXPECT_FLOAT_EQ(d.s, d.path.length);
    EXPECT_FLOAT_EQ(d.velocity, 0);
}

TEST(Driver, RollsBackAndStopsAtThePathStart) {
    SpeedLimits limits;
    Driver d;
    set_driver_path(d, corner(15), limits, false, {20, 0, 0});
    // Ten seconds at -3 m/s is enough to cover the 20 m back to the start. The remaining frames
    // push against the end of the path, where s must stay at 0 and the speed must drop to 0.
    for (int i = 0; i < 600; ++i) drive(d, -3, 1.0f / 60, limits);
    EXPECT_FLOAT_EQ(d.s, 0);
    EXPECT_FLOAT_EQ(d.velocity, 0);
    // The heading follows the direction of the path, east being 0, and does not turn round when
    // the car rolls backwards.
    EXPECT_NEAR(driver_heading(d), 0, 1e-3);
}

TEST(Polyline, PointsDirectionsAndProjections) {
    Polyline line = corner(15);
    Vec3 p = polyline_point(line, 100);
    EXPECT_FLOAT_EQ(p.x, 100);
    // Distances before the start or past the end are held to the first or last point, so callers
    // may look ahead beyond the line.
    EXPECT_FLOAT_EQ(polyline_point(line, -5).x, 0);
    EXPECT_FLOAT_EQ(polyline_point(line, 1e6f).y, line.points.back().y);
    Vec3 d = polyline_direction(line, line.length - 10);
    EXPECT_NEAR(d.y, 1, 1e-4);
    Projection j = project_onto(line, {100, 3, 0});
    EXPECT_NEAR(j.s, 100, 1e-3);
    EXPECT_NEAR(j.horizontal, 3, 1e-3);
    // A window keeps the projection on its stretch.
    Projection w = project_onto(line, {100, 3, 0}, 150, 400);
    // The nearest point of the whole line is at 100, outside the window from 150 to 400, so the
    // answer is the near edge of the window.
    EXPECT_NEAR(w.s, 150, 1e-3);
}

TEST(Polyline, HeightTellsABridgeFromTheRoadUnderIt) {
    // A loop that passes over its own start 6 m higher.
    std::vector<Vec3> p = {{-50, 0, 0}, {50, 0, 0}, {50, 50, 3}, {0, 50, 6}, {0, -50, 6}};
    Polyline line = make_polyline(p);
    // Both points lie exactly on the crossing when seen from above, so only their height can
    // decide between the first stretch at 0 m and the last at 6 m.
    Projection low = project_onto(line, {0, 0, 0.5f});
    Projection high = project_onto(line, {0, 0, 6.5f});
    EXPECT_NEAR(low.s, 50, 1e-3);
    // The two sloping stretches count as 50 m each, so distance along the line is measured on the
    // flat. Measured along the slope, each would be sqrt(50 * 50 + 3 * 3), about 50.09, and fail
    // the tolerance.
    EXPECT_NEAR(high.s, 100 + 50 + 50 + 50, 1e-3);
    EXPECT_NEAR(high.vertical, 0.5f, 1e-4);
}

TEST(WrongTurn, LeavesTheRouteAtAJunctionIntoAnotherRoad) {
    World world = make_grid_town();
    Route route;
    ASSERT_TRUE(route_between(world, {{0, 0, 0}, {1, 0, 0}}, {720, 600, 0}, route));
    Polyline line = make_polyline(route.points);
    Detour detour;
    std::string why;
    ASSERT_TRUE(wrong_turn(world, line, 10, detour, &why)) << why;
    // The search starts at 10 m, and the junction must be at least 25 m further on, so the car
    // does not have to turn off at once.
    EXPECT_GE(detour.junction_s, 10 + 25);
    // Up to the junction the detour is the route; then it leaves it for good.
    EXPECT_NEAR(polyline_point(detour.path, detour.junction_s - 5).x,
                polyline_point(line, detour.junction_s - 5).x, 1e-3);
    // The end of the detour must be more than 30 m from the nearest part of the route, so a path
    // that runs back to it would fail. The next check wants over 100 m of road after the junction.
    Vec3 far = polyline_point(detour.path, detour.path.length);
    EXPECT_GT(project_onto(line, far, -1e30f, 1e30f, 0).horizontal, 30);
    EXPECT_GT(detour.path.length, detour.junction_s + 100);
}

TEST(WrongTurn, ARoadWithoutJunctionsHasNone) {
    World world = make_grid_town();
    Polyline line = make_polyline({{0, 60, 20}, {100, 60, 20}});  // across a block, no junction on it
    Detour detour;
    std::string why;
    // A failed search returns false and gives its reason in why, which the next line checks.
    EXPECT_FALSE(wrong_turn(world, line, 0, detour, &why));
    EXPECT_NE(why.find("no junction"), std::string::npos);
}

TEST(TraceLine, FormatsTheFrameAsOneJsonObject) {
    std::map<int32_t, MarkerObject> objects;
    MarkerObject o;
    o.handle = 17;
    // Chosen for the rounding to three decimals: 1.23449 becomes 1.234, and -0.0001 must come out
    // as 0.000 without a minus sign.
    o.position = {1.23449f, -0.0001f, 2};
    o.angles[0] = -1.5f;
    o.size[0] = 1.5f;
    o.size[1] = 0.3f;
    o.size[2] = 1.5f;
    o.colour = 0x5C0394D0;
    o.alpha = 0.625f;
    objects[17] = o;
    // Holds a quote and a line break, which must be escaped so that the JSON stays valid and the
    // record stays on one line.
    std::string status = "say \"hi\"\n";
    FrameRecord r;
    r.frame = 3;
    r.time = 0.05;
    r.car = {10, 20, 30};
    // The car's heading is given in radians and written in degrees, here 90.00, while the object's
    // angles are written as they are, with four decimals.
    r.heading = static_cast<float>(M_PI / 2);
    r.speed = 12.5f;
    r.vehicle = "car";
    r.route_kind = "waypoint";
    r.route_slot = 2;
    r.route_length = 1234.56f;
    // The record keeps pointers to the status and the objects, so both must live until the line
    // has been formatted.
    r.status = &status;
    r.objects = &objects;
    std::string line;
    format_trace_line(r, line);
    EXPECT_EQ(line,
              "{\"frame\":3,\"t\":0.050,\"car\":{\"p\":[10.000,20.000,30.000],\"heading\":90.00,"
              "\"speed\":12.500,"
              "\"vehicle\":\"car\"},\"route\":{\"kind\":\"waypoint\",\"slot\":2,\"length\":1234.6},"
              "\"status\":\"say \\\"hi\\\"\\n\",\"objects\":[{\"h\":17,\"p\":[1.234,0.000,2.000],"
              "\"r\":[-1.5000,0.0000,0.0000],\"size\":[1.500,0.300,1.500],\"colour\":\"0x5C0394D0\","
              "\"a\":0.625}]}");
    // Without a route kind the whole route is written as null, even though the slot and length are
    // still set. Without objects the list is written as empty, so the key is always there for a
    // reader.
    r.route_kind = nullptr;
    r.objects = nullptr;
    format_trace_line(r, line);
    EXPECT_NE(line.find("\"route\":null"), std::string::npos);
    EXPECT_NE(line.find("\"objects\":[]"), std::string::npos);
}

}  // namespace
}  // namespace sim
