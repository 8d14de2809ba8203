#pragma once
// The build message in the person's words: which letters could not be built and what to
// change, in the current language. Letters with the same obstacle share one sentence; a
// letter is named by its character where the outlines were typed, else by its place in
// the line ("letter 3").

#include <string>
#include <vector>

#include "builders/letter_build.h"

namespace qv {

// At most this many sentences; the letters beyond are counted in a closing sentence.
inline constexpr std::size_t kShownReasons = 3;
// At most this many letters named in one sentence; the others are counted.
inline constexpr std::size_t kNamedLetters = 6;

// names: the character of each letter group of the build (an empty name, or none, for a
// letter known only by its place).
std::string refusalMessage(const std::vector<RefusedLetter>& refused, const std::vector<std::string>& names);

// The sentence that tells which letters' drawings the build changed (outline points that lay
// on one another moved apart) and how many points it moved; empty when it changed none.
std::string repairMessage(const std::vector<RepairedLetter>& repaired, const std::vector<std::string>& names);

}  // namespace qv
