// The troubleshooter dialog and message boxes, as text on the terminal.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

namespace faultpost {

inline constexpr std::string_view kDialogCaption = "Helmagent Troubleshooter";
inline constexpr std::string_view kDialogText =
    "We're sorry, but Helmagent has crashed. Please help us to debug the problem by "
    "clicking \"OK\" below. This will send a trouble report to our servers. This report "
    "won't contain any personal information about you or your computer, just the problem.";
inline constexpr std::string_view kAboutCaption = "About faultpost";
inline constexpr std::string_view kAboutText = "faultpost Version 1.0";
inline constexpr std::string_view kFailureCaption = "Error handler failed";
inline constexpr std::string_view kPrompt = "Answer ok, cancel or about: ";

enum class Answer { Ok, Cancel, About, Unknown };
enum class Choice { Ok, Cancel };

// One answer line: the word alone, any letter case, blanks and a CR around it allowed.
Answer parse_answer(std::string_view line);

// Shows the dialog on `out` and reads answers from `in` until OK or Cancel;
// the end of input closes the dialog like Cancel.
Choice run_dialog(std::istream& in, std::ostream& out);

// A message box: "caption: text" on its own line(s).
void show_box(std::ostream& err, std::string_view caption, std::string_view text);

// The text of the box shown when the report could not be sent.
std::string failure_text(std::string_view support_email);

}  // namespace faultpost
