// A scenario writer learns from --list and --describe where a world lies and
// where to start: the places given are on roads the router can drive between.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "cli_support.h"

namespace sim {
namespace {

// Uses EXPECT because a fatal assertion cannot leave a function that returns a value. If the
// output is not JSON, parse throws and gtest fails the calling test.
nlohmann::json describe(const std::string& world, const std::string& folder) {
    CliRun run = run_sim({"--describe", world}, folder);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return nlohmann::json::parse(run.out);
}

class WorldDescription : public ::testing::TestWithParam<const char*> {};

TEST_P(WorldDescription, GivesItsExtentAndPlacesADriveCanStartFromAndReach) {
    const std::string world = GetParam();
    // The world's name is part of the folder's, so the instances of this test do not share one.
    const std::string folder = fresh_folder("describe_" + world);
    nlohmann::json d = describe(world, folder);
    // Stops here with fewer than two places, since places 0 and 1 become the start and the
    // waypoint below.
    ASSERT_GE(d["places"].size(), 2u) << d.dump();
    for (const auto& place : d["places"]) {
        // Axis 0 is x and axis 1 is y; a place lying exactly on the boundary is accepted.
        for (int axis = 0; axis < 2; ++axis) {
            EXPECT_GE(place["point"][axis].get<double>(), d["bounds"]["min"][axis].get<double>())
                << place.dump();
            EXPECT_LE(place["point"][axis].get<double>(), d["bounds"]["max"][axis].get<double>())
                << place.dump();
        }
    }
    // Each inner pair begins with a string, so nlohmann builds an object rather than an array.
    // Four seconds are too short to count on arriving, hence expect_arrival is false: the run must
    // start and pass its checks, not reach the second place.
    nlohmann::json scenario = {{"world", world},
                               {"start", d["places"][0]["point"]},
                               {"waypoint", d["places"][1]["point"]},
                               {"duration", 4},
                               {"expect_arrival", false}};
    write_file(folder + "/drive.json", scenario.dump());
    CliRun run = run_sim({folder + "/drive.json", "--out", folder + "/run", "--no-progress"}, folder);
    EXPECT_EQ(run.exit_code, 0) << scenario.dump() << run.out << run.err;
}

INSTANTIATE_TEST_SUITE_P(Worlds, WorldDescription, ::testing::Values("grid", "motorway", "monaco"));

TEST(WorldDescription, AnImportTellsItsOrigin) {
    nlohmann::json d = describe("monaco", fresh_folder("describe_origin"));
    EXPECT_NEAR(d["origin"]["lat"].get<double>(), 43.7, 0.2);
    EXPECT_NEAR(d["origin"]["lon"].get<double>(), 7.4, 0.2);
    // The result is not const, so operator[] gives null for an absent key as well as for an
    // explicit null; either form passes.
    EXPECT_TRUE(describe("grid", fresh_folder("describe_no_origin"))["origin"].is_null());
}

TEST(WorldDescription, AnUnknownWorldIsBadInput) {
    const std::string folder = fresh_folder("describe_unknown");
    CliRun run = run_sim({"--describe", "atlantis"}, folder);
    EXPECT_EQ(run.exit_code, 2);
    // Compares the whole error stream, so any further line printed there fails the test too.
    EXPECT_EQ(run.err,
              "routelume-sim: no world named \"atlantis\" (routelume-sim --list shows the worlds)\n");
}

TEST(WorldList, ShowsEachWorldsExtentAndPlaces) {
    CliRun run = run_sim({"--list"}, fresh_folder("list_extent"));
    // The figures follow from the layout: 6 blocks of 120 m make 720 m, shown as 0.7 km.
    EXPECT_NE(run.out.find(
                  "  grid                a grid town: 6 x 6 blocks of 120 m, one-way streets among them\n"
                  "                      0.7 x 0.7 km: x 0 to 720, y 0 to 720 m; "),
              std::string::npos)
        << run.out;
    // The newline and indent tie the match to the start of a line; [360, 360] is three blocks
    // along each axis, the middle of the town.
    EXPECT_NE(run.out.find("\n                        [360, 360] "), std::string::npos) << run.out;
}

}  // namespace
}  // namespace sim
