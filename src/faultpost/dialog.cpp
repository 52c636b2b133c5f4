#include "dialog.h"

#include <istream>
#include <ostream>

namespace faultpost {

namespace {

std::string_view trim(std::string_view s)
{
    constexpr std::string_view blanks = " \t\r\n\v\f";
    size_t first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

bool same_word(std::string_view a, std::string_view lower)
{
    if (a.size() != lower.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != lower[i])
            return false;
    }
    return true;
}

}  // namespace

Answer parse_answer(std::string_view line)
{
    static const struct {
        std::string_view word;
        Answer answer;
    } words[] = {
        {"ok", Answer::Ok},
        {"cancel", Answer::Cancel},
        {"about", Answer::About},
    };
    std::string_view word = trim(line);
    for (const auto& w : words)
        if (same_word(word, w.word))
            return w.answer;
    return Answer::Unknown;
}

Choice run_dialog(std::istream& in, std::ostream& out)
{
    out << kDialogCaption << "\n\n" << kDialogText << "\n\n"
        << "[ OK ]  [ Cancel ]  (\"about\": About faultpost...)\n";
    for (;;) {
        out << kPrompt << std::flush;
        std::string line;
        if (!std::getline(in, line)) {
            out << '\n';
            return Choice::Cancel;
        }
        switch (parse_answer(line)) {
        case Answer::Ok:
            return Choice::Ok;
        case Answer::Cancel:
            return Choice::Cancel;
        case Answer::About:
            // The About box has only OK, so it closes straight back into the dialog.
            out << kAboutCaption << ": " << kAboutText << '\n';
            break;
        case Answer::Unknown:
            out << "Unknown answer \"" << trim(line) << "\".\n";
            break;
        }
    }
}

void show_box(std::ostream& err, std::string_view caption, std::string_view text)
{
    err << caption << ": " << text;
    if (text.empty() || text.back() != '\n')
        err << '\n';
    err << std::flush;
}

std::string failure_text(std::string_view support_email)
{
    return "Ouch, the Troubleshooter failed too. Please email the \n"
           "file \"dumplog.txt\" (which should be in your Helmagent \n"
           "program folder) to " +
           std::string(support_email) + ".\n";
}

}  // namespace faultpost
