// Taking back what a second tuning file laid over the main one: the scene's
// mode files override "values.txt" while their mode is shown, and the next
// mode puts the main file's values back.
#pragma once

#include <string>
#include <vector>

#include "Engine/TuningControl/TuningControl.h"

// Reads the file into the tree again (TuningControl::LoadFromFile), then for
// each name, in order, sets the parameter's first value to the value that
// value record was declared with (for a name the file holds, the file's
// value), through the parameter's limits and kind, and hands it on
// (TuningControl::ApplyChangeHandler: the change handler, then the links).
// A value changed in the tree after the file was read does not survive.
void RestoreDeclaredValues(TuningControl& tree, const std::string& fileName,
                           const std::vector<std::string>& names);
