// The substitute menu plug-in on its own, through its table and its control
// interface: the simulator relies on it answering as a menu plug-in would.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "menu/menu.h"
#include "menu_module.h"
#include "support/scratch_folder.h"

namespace {

// What a callback saw, filled in through the user pointer. The numbers are atomic because the
// module runs callbacks on a thread other than the test's. `last` starts at -1, so a delivered 0,
// such as a toggle going off, can be told from no call at all.
struct Calls {
    std::atomic<int> count{0};
    std::atomic<int> last{-1};
    std::atomic<float> last_float{0};
    std::thread::id thread;
};

// The count goes up last, so a reader that sees the new count also sees the thread and value
// stored before it.
void on_int(void* user, int32_t value) {
    auto& calls = *static_cast<Calls*>(user);
    calls.thread = std::this_thread::get_id();
    calls.last = value;
    ++calls.count;
}

void on_float(void* user, float value) {
    auto& calls = *static_cast<Calls*>(user);
    calls.last_float = value;
    ++calls.count;
}

// The toggle and button callbacks share on_int's bookkeeping. A press carries no value of its own,
// so 1 is recorded for it.
void on_toggle(void* user, int32_t state) { on_int(user, state); }
void on_press(void* user) { on_int(user, 1); }

// Each test loads its own copy of the module from its own scratch folder and starts with one page
// registered. `menu_` is declared after `folder_` and is therefore destroyed before it.
class Substitute : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = folder_.file("tamo-menu.asi");
        std::filesystem::copy_file(MENU_MODULE_PATH, path_);
        ASSERT_TRUE(menu_.load(path_));
        // RTLD_NOLOAD yields a handle only if this very path is already loaded, so a null here
        // means that load() did not map the copy.
        void* handle = dlopen(path_.c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(handle, nullptr);
        auto get_ext = reinterpret_cast<MenuGetExtFn>(dlsym(handle, menu_export_name));
        // This gives back only the reference taken by the dlopen above. The library stays loaded
        // through `menu_`, which is why `get_ext` may still be called.
        dlclose(handle);
        ASSERT_NE(get_ext, nullptr);
        ext_ = get_ext();
        ASSERT_NE(ext_, nullptr);
        // Later calls name the page in two ways: the add functions take the id `routelume_page`,
        // while unregister_page takes the handle stored in `page_`.
        ASSERT_EQ(ext_->register_page(routelume_page, "Title", "About", &page_), 0);
    }

    ScratchFolder folder_{"routelume-menu"};
    std::string path_;
    MenuModule menu_;
    const MenuExt* ext_ = nullptr;
    uint64_t page_ = 0;
};

TEST_F(Substitute, HandsOutAVersionOneTableOf120Bytes) {
    EXPECT_EQ(ext_->size, 120u);
    EXPECT_EQ(ext_->version, 1);
    EXPECT_NE(page_, 0u);
    EXPECT_EQ(menu_.page_text(TAMO_MENU_TEXT_TITLE), "Title");
}

TEST_F(Substitute, SaysNoWithResultCodes) {
    uint64_t handle = 0;
    Calls calls;
    const char* items[] = {"a", "b"};
    // The calls run while the array is being initialised, from top to bottom, and the loop below
    // only compares their stored results. Here 1 answers an argument that cannot be used, 4 an id
    // already registered and 6 a page that does not exist. Two items have the indexes 0 and 1, so
    // a selection of 2 is the first one outside.
    const struct {
        const char* name;
        int32_t result;
        int32_t expected;
    } cases[] = {
        {"page id twice", ext_->register_page(routelume_page, "T", "D", &handle), 4},
        {"no page handle", ext_->register_page("other", "T", "D", nullptr), 1},
        {"unknown page", ext_->add_label("nowhere", "L", &handle), 6},
        {"no item handle", ext_->add_label(routelume_page, "L", nullptr), 1},
        {"no callback", ext_->add_toggle(routelume_page, "T", "D", 0, nullptr, &calls, &handle), 1},
        {"no step", ext_->add_int(routelume_page, "I", "D", 0, 0, 10, 0, on_int, &calls, &handle), 1},
        {"ends crossed",
         ext_->add_float(routelume_page, "F", "D", 0, 2, 1, 0.1f, on_float, &calls, &handle), 1},
        {"no items", ext_->add_choice(routelume_page, "C", "D", items, 0, 0, on_int, &calls, &handle), 1},
        {"selection outside",
         ext_->add_choice(routelume_page, "C", "D", items, 2, 2, on_int, &calls, &handle), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result, c.expected);
    }
    // A refused add must leave no item behind. The nine refusals are the nine rows above, two of
    // them register_page calls; the registration in SetUp succeeded and is not among them.
    EXPECT_EQ(menu_.item_count(), 0);
    EXPECT_EQ(menu_.stats().refused_calls, 9);
}

TEST_F(Substitute, RefusesAConfiguredLabelWithAHandleItNeverKnows) {
    // The refusal is tied to the label text, and a result of 0 lifts it again further down.
    menu_.refuse("No", 12);
    uint64_t handle = 0;
    EXPECT_EQ(ext_->add_label(routelume_page, "No", &handle), 12);
    // The handle is filled in despite the error, so a caller that overlooks the result holds
    // something that looks usable. Using it shows up only in the count of unknown set calls.
    EXPECT_NE(handle, 0u);
    ext_->set_int(handle, 3);
    EXPECT_EQ(menu_.stats().set_unknown_calls, 1);
    menu_.refuse("No", 0);
    EXPECT_EQ(ext_->add_label(routelume_page, "No", &handle), 0);
    EXPECT_EQ(menu_.item_count(), 1);
}

TEST_F(Substitute, KeepsCopiesOfTheTextsItIsGiven) {
    char label[] = "Colour";
    std::string other = "Other: COLOR_GREEN";
    const char* items[] = {"Pink", other.c_str()};
    Calls calls;
    uint64_t handle = 0;
    // The 2 is the number of items and the 1 the index selected at first.
    ASSERT_EQ(ext_->add_choice(routelume_page, label, "D", items, 2, 1, on_int, &calls, &handle), 0);
    // Six letters and the terminator fill the array exactly, so a longer word would not fit.
    std::strcpy(label, "XXXXXX");
    // Assigning the same length overwrites the buffer that `items[1]` points into, so a module
    // that had kept the pointer would now show a row of X.
    other.assign(other.size(), 'X');
    EXPECT_EQ(menu_.label(0), "Colour");
    EXPECT_EQ(menu_.choices(0), (std::vector<std::string>{"Pink", "Other: COLOR_GREEN"}));
}

TEST_F(Substitute, RunsCallbacksOnItsOwnThreadInOrder) {
    Calls ints, floats, toggles, presses;
    uint64_t handle = 0;
    // The numbers are start value, lowest, highest and step: 5 in the range 0 to 8, in steps of 2.
    ASSERT_EQ(ext_->add_int(routelume_page, "I", "D", 5, 0, 8, 2, on_int, &ints, &handle), 0);
    ASSERT_EQ(ext_->add_float(routelume_page, "F", "D", 0.5f, 0, 1, 0.25f, on_float, &floats, &handle), 0);
    ASSERT_EQ(ext_->add_toggle(routelume_page, "T", "D", 1, on_toggle, &toggles, &handle), 0);
    ASSERT_EQ(ext_->add_button(routelume_page, "B", "D", on_press, &presses, &handle), 0);

    // Five steps are asked for but only two callbacks run: 5 + 2 is 7, 7 + 2 would be 9 and is
    // held at 8, and from there the value no longer changes. The results are read as soon as slide
    // returns, so it has to wait for the callbacks.
    EXPECT_EQ(menu_.slide(0, 5), 0);  // 7, then the end at 8
    EXPECT_EQ(ints.count, 2);
    EXPECT_EQ(ints.last, 8);
    EXPECT_NE(ints.thread, std::this_thread::get_id());
    // The target 2.0 lies beyond the slider's end and is held at 1.
    EXPECT_EQ(menu_.slide_to(1, 2.0), 0);
    EXPECT_EQ(floats.last_float, 1.0f);
    EXPECT_EQ(menu_.flip(2), 0);
    EXPECT_EQ(toggles.last, 0);
    EXPECT_EQ(menu_.press(3), 0);
    EXPECT_EQ(presses.count, 1);
    EXPECT_EQ(menu_.pick(0, 1), 1);  // not a choice list
    EXPECT_EQ(menu_.flip(9), 6);
    // Two from the integer slider and one each from the float slider, the toggle and the button.
    // The float slider went from 0.5 to 1 in a single callback although its step is 0.25, and the
    // two refused calls added none.
    EXPECT_EQ(menu_.stats().callbacks_run, 5);
}

TEST_F(Substitute, SetCallsChangeWhatThePageShows) {
    Calls calls;
    const char* items[] = {"a", "b", "c"};
    uint64_t slider = 0, choice = 0, toggle = 0;
    ASSERT_EQ(ext_->add_int(routelume_page, "I", "D", 5, 0, 8, 1, on_int, &calls, &slider), 0);
    ASSERT_EQ(ext_->add_choice(routelume_page, "C", "D", items, 3, 0, on_int, &calls, &choice), 0);
    ASSERT_EQ(ext_->add_toggle(routelume_page, "T", "D", 0, on_toggle, &calls, &toggle), 0);
    ext_->set_int(slider, 6);
    ext_->set_choice(choice, 2);
    ext_->set_choice(choice, 3);  // outside the list: ignored
    ext_->set_toggle(toggle, 1);
    ext_->set_float(slider, 1.5f);  // an integer slider is no real one
    EXPECT_EQ(menu_.item(0).value, 6);
    EXPECT_EQ(menu_.item(1).value, 2);
    EXPECT_EQ(menu_.item(2).value, 1);
    EXPECT_EQ(menu_.item(0).set_calls, 1);
    // Five set calls were made and the two counters divide them into four and one, so a call
    // without effect is still counted.
    EXPECT_EQ(menu_.stats().set_calls, 4);
    EXPECT_EQ(menu_.stats().set_unknown_calls, 1);
    // Setting a value from the plug-in's side must not come back to it as if the player had
    // changed it.
    EXPECT_EQ(calls.count, 0);
}

TEST_F(Substitute, UnregisteringForgetsThePageAndItsHandles) {
    Calls calls;
    uint64_t handle = 0;
    ASSERT_EQ(ext_->add_toggle(routelume_page, "T", "D", 0, on_toggle, &calls, &handle), 0);
    // Once the page is gone, the toggle's handle counts as unknown, and the same id can be
    // registered again with 0 instead of the 4 that a duplicate gets.
    ext_->unregister_page(page_);
    EXPECT_FALSE(menu_.page_registered());
    ext_->set_toggle(handle, 1);
    EXPECT_EQ(menu_.stats().set_unknown_calls, 1);
    EXPECT_EQ(ext_->register_page(routelume_page, "Title", "About", &page_), 0);
}

TEST_F(Substitute, ConfigurationChangesTheTableAndUnloadingRemovesTheModule) {
    TamoMenuConfig config = menu_.config();
    config.version = 2;
    config.size = 112;
    config.register_page_result = 7;
    // The table is changed in place: `ext_` was fetched before this call and still shows the new
    // version and size.
    menu_.configure(config);
    EXPECT_EQ(ext_->version, 2);
    EXPECT_EQ(ext_->size, 112u);
    uint64_t handle = 0;
    EXPECT_EQ(ext_->register_page("another", "T", "D", &handle), 7);
    // Unloading comes last because `ext_` was handed out by the module and must not be used after
    // it.
    EXPECT_TRUE(menu_.unload());
}

}  // namespace
