/* The substitute menu plug-in's control interface, for the simulator and the
 * tests. tamo-menu.asi exports these functions with C linkage beside
 * tamo_menu_get_ext_v1; look them up with dlsym on the module's handle, e.g.
 *   auto slide = reinterpret_cast<decltype(&tamo_menu_slide)>(dlsym(handle, "tamo_menu_slide"));
 *
 * Pages are named by their page id, items by their index on the page (in the
 * order they were added; tamo_menu_find_item finds one by label). Results are
 * the host's result codes: 0 success, 1 invalid argument (wrong kind, choice
 * out of range), 6 not found (no such page or item), 7 unavailable (a wait
 * that timed out).
 *
 * A user action (slide, flip, pick, press) changes what the page shows at
 * once and queues the item's callback; a worker thread of the menu plug-in
 * runs the queued callbacks in order. tamo_menu_wait_idle waits until they
 * have run. Unloading the module (dlclose) stops the worker after the
 * callbacks already running; queued ones are dropped.
 *
 * A refused add_ call still writes a handle into its last argument, one the
 * menu never knows (set_ calls with it count as unknown): a caller must not
 * keep the handle of a refused item. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TAMO_MENU_CONTROL_VERSION 1

/* Item kinds. */
#define TAMO_MENU_LABEL 0
#define TAMO_MENU_TOGGLE 1
#define TAMO_MENU_INT 2
#define TAMO_MENU_FLOAT 3
#define TAMO_MENU_CHOICE 4
#define TAMO_MENU_BUTTON 5
#define TAMO_MENU_ANY_KIND (-1)

/* How the menu plug-in answers. */
typedef struct TamoMenuConfig {
    int32_t offer_table; /* 0: tamo_menu_get_ext_v1 answers null (default 1) */
    uint32_t size;       /* the table's size field (default 120) */
    uint16_t version;    /* the table's version field (default 1) */
    uint16_t reserved;
    int32_t register_page_result; /* non-zero: register_page refuses with this code (default 0) */
    int32_t second_table;         /* non-zero: hand out a second table with the same functions */
} TamoMenuConfig;

void tamo_menu_get_config(TamoMenuConfig* out);
void tamo_menu_configure(const TamoMenuConfig* config);
/* Every add_ call (any kind, any page) whose label is `label` answers `code`;
 * code 0 accepts that label again. */
void tamo_menu_refuse_item(const char* label, int32_t code);
/* Waits for running callbacks, drops queued ones, forgets every page,
 * refusal and counter, and puts the configuration back to its defaults. */
void tamo_menu_reset(void);

/* What the menu plug-in was asked to do since the last reset. */
typedef struct TamoMenuStats {
    int32_t get_ext_calls;
    int32_t register_page_calls;   /* accepted or refused */
    int32_t unregister_page_calls; /* known page handles or not */
    int32_t add_calls;             /* accepted or refused */
    int32_t refused_calls;         /* add_ and register_page calls answered non-zero */
    int32_t set_calls;             /* set_toggle, set_int, set_float, set_choice on known items */
    int32_t set_unknown_calls;     /* set_ calls with a handle the menu does not know (0 included) */
    int32_t callbacks_run;
} TamoMenuStats;

void tamo_menu_get_stats(TamoMenuStats* out);

/* A registered page. */
typedef struct TamoMenuPage {
    uint64_t handle;
    int32_t item_count;
} TamoMenuPage;

/* 0, or 6 when no page with this id is registered. */
int32_t tamo_menu_page(const char* page_id, TamoMenuPage* out);

/* An item as the page shows it. */
typedef struct TamoMenuItem {
    uint64_t handle;
    int32_t kind;
    int32_t choice_count; /* choice lists: the number of item texts */
    double value;         /* toggle 0 or 1; slider value; selected index; 0 for labels and buttons */
    double minimum;       /* sliders only */
    double maximum;
    double step;
    int32_t set_calls; /* set_ calls the plug-in made on this item */
    int32_t reserved;
} TamoMenuItem;

/* 0, or 6 when there is no such page or item. */
int32_t tamo_menu_item(const char* page_id, int32_t index, TamoMenuItem* out);

#define TAMO_MENU_TEXT_LABEL 0
#define TAMO_MENU_TEXT_DESCRIPTION 1
#define TAMO_MENU_TEXT_TITLE 2            /* the page's title (index ignored) */
#define TAMO_MENU_TEXT_PAGE_DESCRIPTION 3 /* the page's description (index ignored) */

/* Copies a text (cut to capacity - 1, always terminated when capacity > 0)
 * and returns its whole length, or -1 when there is no such page or item. */
int32_t tamo_menu_text(const char* page_id, int32_t index, int32_t which, char* out, size_t capacity);
/* The same for item text `choice` of a choice list. */
int32_t tamo_menu_choice_text(const char* page_id, int32_t index, int32_t choice, char* out,
                              size_t capacity);

/* Index of the `occurrence`-th item (0: the first) with this label and kind
 * (TAMO_MENU_ANY_KIND: any), or -1. */
int32_t tamo_menu_find_item(const char* page_id, int32_t kind, const char* label, int32_t occurrence);

/* Moves a slider by `steps` steps (negative: down), one callback per step
 * that moved it; stops at the slider's ends. */
int32_t tamo_menu_slide(const char* page_id, int32_t index, int32_t steps);
/* Puts a slider at `value` (kept within its ends; integers rounded) with one callback. */
int32_t tamo_menu_slide_to(const char* page_id, int32_t index, double value);
/* Flips a toggle. */
int32_t tamo_menu_flip(const char* page_id, int32_t index);
/* Selects item text `choice` of a choice list. */
int32_t tamo_menu_pick(const char* page_id, int32_t index, int32_t choice);
/* Presses a button. */
int32_t tamo_menu_press(const char* page_id, int32_t index);

/* Waits until every queued callback has run: 0, or 7 after timeout_ms of real time. */
int32_t tamo_menu_wait_idle(uint32_t timeout_ms);

#ifdef __cplusplus
}
#endif
