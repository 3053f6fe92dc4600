#pragma once

// How long the texts of a binding may be in the market, in characters (code points): the server
// refuses longer ones, and the app's editor can stop at the same place. Each is far above any
// real use (a command line of a screen of shell, a shortcut of a dozen keys, a remark of a
// paragraph) and far below what would make a page of the market heavy.
namespace swipeloom_api {

// The command line a binding of type "commandline" runs.
inline constexpr int maxCommandLineLength = 4096;
// The key names, joined with "+", of a binding of type "shortcut".
inline constexpr int maxShortcutLength = 256;
// The remark of any binding.
inline constexpr int maxRemarkLength = 1000;

} // namespace swipeloom_api
