// The frame's pure pieces: the home folder rule, the result names and what
// the game information makes of the image base.
#include <gtest/gtest.h>

#include "in_process_host.h"

namespace {

// The path is cut after its last slash or backslash, whichever comes later. If what remains is
// longer than ten characters and its last ten are ".tamo-hot" plus the given separator, in upper
// or lower case, those are cut as well. This compares an ending and not a whole folder name, which
// is why "/opt/game/x.tamo-hot/" becomes "/opt/game/x".
TEST(HomeFolder, IsTheModuleFolderWithoutTheHotReloadFolder) {
    struct Case {
        const char* module_path;
        char separator;
        const char* home;
    };
    const Case cases[] = {
        {"C:\\Games\\Drive\\Routelume.asi", '\\', "C:\\Games\\Drive\\"},
        {"D:\\x\\.TAMO-HOT\\Routelume.asi", '\\', "D:\\x\\"},
        {"D:\\x\\.tamo-hot\\Routelume.asi", '\\', "D:\\x\\"},
        // The last separator is a slash, so the last 10 characters differ.
        {"D:\\x\\.tamo-hot/Routelume.asi", '\\', "D:\\x\\.tamo-hot/"},
        {"Routelume.asi", '\\', ""},
        {"Routelume.asi", '/', ""},
        {"", '/', ""},
        {"/opt/game/.tamo-hot/Routelume.asi", '/', "/opt/game/"},
        {"/opt/game/.Tamo-Hot/Routelume.asi", '/', "/opt/game/"},
        {"/opt/game/.tamo-hot/Routelume.asi", '\\', "/opt/game/.tamo-hot/"},
        {"/opt/game/Routelume.asi", '/', "/opt/game/"},
        {"/opt/game/", '/', "/opt/game/"},
        // Only a folder longer than the hot folder's 10 characters loses them.
        {".tamo-hot/Routelume.asi", '/', ".tamo-hot/"},
        {"/.tamo-hot/Routelume.asi", '/', "/"},
        {"/opt/game/x.tamo-hot/Routelume.asi", '/', "/opt/game/x"},
        {"/opt/game/tamo-hot/Routelume.asi", '/', "/opt/game/tamo-hot/"},
        {"/opt/.tamo-hot/sub/Routelume.asi", '/', "/opt/.tamo-hot/sub/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(home_folder_of(c.module_path, c.separator), c.home)
            << c.module_path << " with separator " << c.separator;
}

TEST(HostResultName, NamesTheHostCodes) {
    struct Case {
        int32_t code;
        const char* name;
    };
    // Only 1 to 8 have names. The values on either side and INT32_MIN check that no other code is
    // used to look up a name.
    const Case cases[] = {{1, "invalid_arg"},   {2, "abi_mismatch"},
                          {3, "not_supported"}, {4, "already_registered"},
                          {5, "out_of_memory"}, {6, "not_found"},
                          {7, "unavailable"},   {8, "internal"},
                          {0, "unknown"},       {9, "unknown"},
                          {-1, "unknown"},      {INT32_MIN, "unknown"}};
    for (const Case& c : cases) EXPECT_STREQ(host_result_name(c.code), c.name) << c.code;
}

struct GameInfoAnswer {
    int32_t result;
    uint32_t build_stamp;
    uint64_t image_base;
};
// Global so that each case can set the answer without going through the callback's first argument,
// which is ignored.
GameInfoAnswer game_info_answer;

// The caller has to fill in the size and clear the reserved bytes before asking. Stamp and base
// are written even when the result is an error, so a reader that ignored the result would be
// caught storing them.
int32_t answer_game_info(void*, GameInfo* info) {
    EXPECT_EQ(info->size, 40u);
    for (uint8_t byte : info->reserved) EXPECT_EQ(byte, 0);
    info->build_stamp = game_info_answer.build_stamp;
    info->image_base = game_info_answer.image_base;
    return game_info_answer.result;
}

TEST(GameImageBase, IsKnownOnlyForTheSupportedBuild) {
    struct Case {
        bool offered;
        GameInfoAnswer answer;
        uint64_t stored_base;
        uint32_t stored_stamp;
        uintptr_t image_base;
    };
    const uint64_t base = 0x7FF6A0000000;
    // In order: the supported build, another build, a failed query and a host without the
    // function. Another build's base and stamp are still stored, but game_image_base gives 0 for
    // them; the last two cases leave everything at 0.
    const Case cases[] = {
        {true, {0, supported_build_stamp, base}, base, supported_build_stamp, base},
        {true, {0, supported_build_stamp + 1, base}, base, supported_build_stamp + 1, 0},
        {true, {6, supported_build_stamp, base}, 0, 0, 0},
        {false, {0, supported_build_stamp, base}, 0, 0, 0},
    };
    InProcessHost host;
    for (const Case& c : cases) {
        // An earlier answer never survives a query that gets none.
        core.game_info_image_base = 0x1234;
        // The leftover stamp is the supported one on purpose: if it survived, game_image_base
        // would return the stale 0x1234 instead of 0.
        core.game_info_build_stamp = supported_build_stamp;
        game_info_answer = c.answer;
        // A null entry is how the table says that the host does not offer the function.
        host.table.game_info = c.offered ? answer_game_info : nullptr;
        read_game_info(host.table);
        EXPECT_EQ(core.game_info_image_base, c.stored_base);
        EXPECT_EQ(core.game_info_build_stamp, c.stored_stamp);
        EXPECT_EQ(game_image_base(), c.image_base);
    }
}

}  // namespace
