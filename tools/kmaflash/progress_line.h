#pragma once
// The one line a download redraws in place on a terminal: a bar, the percent, the step and its
// status text, cut to the terminal's width so that it never wraps.

#include <chrono>
#include <string>

namespace kma::tool {

// The columns a UTF-8 text takes on a terminal: two for the wide (CJK, full-width) characters.
int DisplayColumns(const std::string& text);

// "[#####     ]  42%  3/13  1 min 05 s left 正在校验…" in at most columns - 1 columns (the last
// column is left free: writing into it wraps on some terminals). The bar shrinks first, then
// goes, then the text is cut. status is shown without its "状态：" prefix; detail (the time left,
// a rate) goes before it. columns 0: 80.
std::string ProgressLine(int percent, int step, int steps, const std::string& status, int columns,
                         const std::string& detail = "");

// "45 s", "3 min 05 s", "2 h 03 min": a time left as people read it.
std::string DurationText(std::chrono::seconds duration);

}  // namespace kma::tool
