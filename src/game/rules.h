// The numbers of the game's rules, with no Allegro include, so that the
// rig, the benches and the tools read them too; a header alone.
#pragma once

constexpr int TICKS_PER_SECOND = 60;     // ticks a second: the logic clock, and the play clock's step
constexpr int STAGE_1_HITS_TO_WIN = 10;  // hits that win stage 1
constexpr int STAGE_2_SECONDS = 45;      // seconds stage 2's countdown starts from

constexpr int TANK_STEP = 2;            // pixels the tank moves in a tick
constexpr int TANK_RIGHT_MARGIN = 50;   // pixels: it moves right while x <= the window's width minus this
constexpr int TANK_LEFT_BOUND = 0;      // pixels: it moves left while x > this
constexpr int TANK_TOP_BOUND = 0;       // pixels: it moves up while y >= this
constexpr int TANK_BOTTOM_BOUND = 430;  // pixels: it moves down while y <= this

constexpr int TITLE_ENTER_GATE = 5;        // passes: the title's start takes ENTER when runs is above this
constexpr int BACKGROUND_ENTER_GATE = 10;  // passes: the background menu takes ENTER when runs is above this
constexpr int GAME_TYPE_ENTER_GATE = 10;   // passes: the game-type menu takes ENTER when runs is above this

constexpr int CHIME_VOLUME = 255;      // play_sample's volume, 0 to 255
constexpr int CHIME_PAN = 255;         // play_sample's pan, 0 left to 255 right: the right speaker
constexpr int CHIME_FREQUENCY = 1000;  // play_sample's frequency, in thousandths of the sample's own
