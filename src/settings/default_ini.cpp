// The text written when Routelume.ini is missing: LF line ends, the last line
// too, and the comment columns as users see them in their editor.
#include "settings/settings.h"

// Gives a new user a commented settings file to edit, held as one raw string that reaches the disk
// byte for byte. When no file exists, read_settings has write_default_file create it from this
// text, then opens and parses it like one the user edited. ini_read_text cuts a value at its first
// ';', so the notes beside the values do no harm, but no value may contain one. An empty value, as
// in KeepDistance=, makes ini_read_float return its fallback. The Settings constructor takes its
// defaults from setting_table instead, so a default changed here has to change there too.
const char default_ini_text[] = R"ini(; Routelume settings. Delete this file to get the defaults back. Saving it re-reads it (within a second).
[General]
Enabled=1
ToggleKey=F7            ; F1..F24, A..Z, 0..9, NUMPAD0..9, HOME, END, ... or 0xNN
DebugKey=NONE
Debug=0                 ; 1: route info on screen and in tamo.log
RoadVehiclesOnly=1      ; hide the arrows in boats, jet skis, helicopters, planes and trains

[Route]
; the arrows follow the minimap's own GPS route, and only that: with none, they hide
ArriveDistance=20       ; hide the arrows this close to the waypoint

[Arrows]
; the arrows are the game's glowing race chevrons, lying on the road
Height=0.03             ; the arrow's bottom above the road
Sink=0                  ; share of the arrow's thickness pushed into the road (0..0.9)
Spacing=18              ; metres between arrows ...
SpacingSeconds=0.8      ; ... or at speed, this many seconds of driving (0: always Spacing)
MinDistance=15          ; no arrows closer to the car than this
MaxDistance=65          ; ... or further than this (more at speed, below)
MaxCount=10
CurveTurnDegrees=15     ; arrows bunch up in bends, at most this much heading change between two
SpeedLookahead=2        ; seconds of driving added to MaxDistance (and to [TurnSigns] MaxDistance)
SpeedMaxDistance=160
Fade=1                 ; fade the arrows and turn signs in when placed and out when dropped ...
FadeTimeMs=400          ; ... over this many milliseconds
KeepDistance=           ; drop an arrow when it is this close ahead (negative: behind the car). Empty: MinDistance
MarkerScale=1.5         ; the chevrons this big (1: the race chevron's own size)
MarkerOpacity=1         ; ... this opaque (0 to 1)
MarkerThickness=0.2     ; ... and this thick, a share of the chevron's own thickness (lower: flatter on the road)
MarkerTilt=0            ; ... and leaning back toward you this many degrees, tip up (easier to see the shape)
WaypointColor=COLOR_PERSONAL ; ... coloured by this colour name on the way to your map waypoint (your waypoint colour)
MissionColor=COLOR_PINK ; ... and by this one on the game's own routes (missions). Also COLOR_RED, COLOR_BLUE, ...
Glow=0                  ; 1: the nearest arrows light the road around them
GlowColor=255,110,0
GlowIntensity=5
GlowRange=5
GlowOffset=0.6          ; the light this high above the arrow
GlowMaxLights=3

[TurnSigns]
; Before a sharp turn, a bigger chevron floats high above the turn, facing you and pointing left or right.
Enabled=1
Source=Game             ; Game: where the game's own directions say turn (the minimap route). Shape: wherever the
                        ; route bends sharply (also used when the game gives no directions)
Keep=1                  ; Game: a sign at "keep left / right" too
KeepAngle=30            ; ... pointing this many degrees down from sideways, toward the lane (0: like a turn)
MarkerScale=3           ; the sign this big
MarkerOpacity=1         ; ... this opaque (0 to 1)
TurnDegrees=60          ; Shape: how sharp a turn needs a sign: the route's heading before it vs after it, each over
TurnLook=15             ; ... the stretch TurnLook to 2 x TurnLook metres from the turn
Height=5                ; the floating arrow's centre above the road
MaxDistance=130         ; signs show for turns this far ahead (more at speed)
MinDistance=8           ; ... and go once the car is this close to the turn
)ini";
// sizeof counts the closing NUL, so 3377 stands for 3376 characters of text. An edit that changes
// the length stops the build until this number changes with it; one that keeps the length, such as
// Spacing=18 to Spacing=20, passes unnoticed.
static_assert(sizeof(default_ini_text) == 3377);

// The NUL is left out, 3377 - 1 = 3376, because write_default_file hands this count to create_file
// and the terminator must not end up in the user's file.
const size_t default_ini_size = sizeof(default_ini_text) - 1;
