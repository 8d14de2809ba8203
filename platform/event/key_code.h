/*
 * Defines the program's single KeyCode enumeration, whose numbers other code compares directly, so
 * every enumerator's position is part of its meaning. Values run one after another from KEY_NONE =
 * 0. The aliases share their partner's number and do not advance the count. The static_asserts at
 * the end pin the values the program depends on.
 */
#pragma once
// The one table of key codes. The program compares these numbers directly (the arrow keys
// 26 to 29, keypad Enter 35, Enter 164), so the values are fixed and must never be
// renumbered; the window layer maps its own key numbers onto this table.

namespace qv {

enum class KeyCode : int {
    KEY_NONE = 0,
    KEY_PAUSE,
    KEY_SCROLL_LOCK,
    KEY_PRINT,
    KEY_SYSREQ,
    KEY_BREAK,
    KEY_ESCAPE,  // 6
    // An alias takes ESCAPE's value 6 without using a slot, so KEY_BACKSPACE continues at 7.
    // Adding or removing any plain enumerator above a value shifts it and everything after it.
    KEY_BACK = KEY_ESCAPE,
    KEY_BACKSPACE,  // 7
    KEY_TAB,
    KEY_BACK_TAB,
    KEY_RETURN,  // 10
    KEY_CAPS_LOCK,
    KEY_SHIFT,  // 12
    // Left variants alias the plain modifiers, so KEY_LEFT_SHIFT == KEY_SHIFT == 12 and
    // KEY_RIGHT_SHIFT gets 13. A comparison cannot tell the plain key from the left one.
    KEY_LEFT_SHIFT = KEY_SHIFT,
    KEY_RIGHT_SHIFT,
    KEY_CTRL,  // 14
    KEY_LEFT_CTRL = KEY_CTRL,
    KEY_RIGHT_CTRL,  // 15
    KEY_ALT,  // 16
    KEY_LEFT_ALT = KEY_ALT,
    KEY_RIGHT_ALT,
    KEY_MENU,
    KEY_HYPER,
    KEY_INSERT,  // 20
    KEY_HOME,
    KEY_PG_UP,
    KEY_DELETE,  // 23
    KEY_END,
    KEY_PG_DOWN,
    KEY_LEFT_ARROW,   // 26
    KEY_RIGHT_ARROW,  // 27
    KEY_UP_ARROW,     // 28
    KEY_DOWN_ARROW,   // 29
    KEY_NUM_LOCK,
    KEY_KP_PLUS,
    KEY_KP_MINUS,
    KEY_KP_MULTIPLY,
    KEY_KP_DIVIDE,
    KEY_KP_ENTER,  // 35
    KEY_KP_HOME,
    KEY_KP_UP,
    KEY_KP_PG_UP,
    KEY_KP_LEFT,
    KEY_KP_FIVE,  // 40
    KEY_KP_RIGHT,
    KEY_KP_END,
    KEY_KP_DOWN,
    KEY_KP_PG_DOWN,
    KEY_KP_INSERT,
    KEY_KP_DELETE,
    KEY_F1,  // 47
    KEY_F2,
    KEY_F3,
    KEY_F4,
    KEY_F5,
    KEY_F6,
    KEY_F7,
    KEY_F8,
    KEY_F9,
    KEY_F10,
    KEY_F11,
    KEY_F12,  // 58
    KEY_SPACE,  // 59
    KEY_EXCLAM,
    KEY_QUOTE,
    KEY_NUMBER,
    KEY_DOLLAR,
    KEY_PERCENT,
    KEY_CIRCUMFLEX,
    KEY_AMPERSAND,
    KEY_APOSTROPHE,
    KEY_LEFT_PARENTHESIS,
    KEY_RIGHT_PARENTHESIS,
    KEY_ASTERISK,
    KEY_PLUS,
    KEY_COMMA,
    KEY_MINUS,
    KEY_PERIOD,
    KEY_SLASH,  // 75
    KEY_0,      // 76
    KEY_1,
    KEY_2,
    KEY_3,
    KEY_4,
    KEY_5,
    KEY_6,
    KEY_7,
    KEY_8,
    KEY_9,  // 85
    KEY_COLON,
    KEY_SEMICOLON,
    KEY_LESS_THAN,
    KEY_EQUAL,
    KEY_GREATER_THAN,
    KEY_QUESTION,
    KEY_AT,  // 92
    KEY_CAPITAL_A,  // 93
    KEY_CAPITAL_B,
    KEY_CAPITAL_C,
    KEY_CAPITAL_D,
    KEY_CAPITAL_E,
    KEY_CAPITAL_F,
    KEY_CAPITAL_G,
    KEY_CAPITAL_H,
    KEY_CAPITAL_I,
    KEY_CAPITAL_J,
    KEY_CAPITAL_K,
    KEY_CAPITAL_L,
    KEY_CAPITAL_M,
    KEY_CAPITAL_N,
    KEY_CAPITAL_O,
    KEY_CAPITAL_P,
    KEY_CAPITAL_Q,
    KEY_CAPITAL_R,
    KEY_CAPITAL_S,
    KEY_CAPITAL_T,
    KEY_CAPITAL_U,
    KEY_CAPITAL_V,
    KEY_CAPITAL_W,
    KEY_CAPITAL_X,
    KEY_CAPITAL_Y,
    KEY_CAPITAL_Z,  // 118
    KEY_LEFT_BRACKET,
    KEY_BACK_SLASH,
    KEY_RIGHT_BRACKET,
    KEY_UNDERSCORE,
    KEY_GRAVE,  // 123
    KEY_A,      // 124
    KEY_B,
    KEY_C,
    KEY_D,
    KEY_E,
    KEY_F,
    KEY_G,
    KEY_H,
    KEY_I,
    KEY_J,
    KEY_K,
    KEY_L,
    KEY_M,
    KEY_N,
    KEY_O,
    KEY_P,
    KEY_Q,
    KEY_R,
    KEY_S,
    KEY_T,
    KEY_U,
    KEY_V,
    KEY_W,
    KEY_X,
    KEY_Y,
    KEY_Z,  // 149
    KEY_LEFT_BRACE,
    KEY_BAR,
    KEY_RIGHT_BRACE,
    KEY_TILDE,
    KEY_EURO,
    KEY_POUND,
    KEY_YEN,
    KEY_MIDDLE_DOT,
    KEY_SEARCH,
    KEY_DPAD_LEFT,
    KEY_DPAD_RIGHT,
    KEY_DPAD_UP,
    KEY_DPAD_DOWN,
    KEY_DPAD_CENTER,
    // This value comes from counting. KEY_Z is 149 and the fourteen entries from KEY_LEFT_BRACE to
    // KEY_DPAD_CENTER take 150 to 163, which puts Enter at 164 as the assert below requires.
    KEY_ENTER,  // 164
    KEY_PLAY,
};

// These are compile-time checks: an insertion or removal earlier in the list breaks the build here
// instead of silently changing which key the arrow and Enter comparisons match.
static_assert(static_cast<int>(KeyCode::KEY_LEFT_ARROW) == 26);
static_assert(static_cast<int>(KeyCode::KEY_RIGHT_ARROW) == 27);
static_assert(static_cast<int>(KeyCode::KEY_UP_ARROW) == 28);
static_assert(static_cast<int>(KeyCode::KEY_DOWN_ARROW) == 29);
static_assert(static_cast<int>(KeyCode::KEY_KP_ENTER) == 35);
static_assert(static_cast<int>(KeyCode::KEY_ENTER) == 164);

}  // namespace qv
