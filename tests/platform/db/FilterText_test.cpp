#include "DbTestHelpers.h"

#include "db/FilterText.h"

namespace {

std::string Terms(const QString& Text) {
    QStringList Parts;
    for (const TFilterTerm& T : ParseFilterText(Text))
        Parts.append(T.Column + QStringLiteral(" -> [") + T.Value + QLatin1Char(']'));
    return Str(Parts.join(QStringLiteral("; ")));
}

TEST(FilterText, ParsesTheFormsTheSystemWrites) {
    const std::pair<const char*, const char*> Cases[] = {
        {"Form='Main'", "Form -> [Main]"},
        {"  Form = 'O''Brien'  ", "Form -> [O'Brien]"},
        {"A='x' AND B='y'", "A -> [x]; B -> [y]"},
        {"A='x'and\tB=''", "A -> [x]; B -> []"},
        {"A='' AND B=''''", "A -> []; B -> [']"},
        {"A='AND B=''x'''", "A -> [AND B='x']"},
        {"A='; DROP TABLE t; --'", "A -> [; DROP TABLE t; --]"},
        {"_Col1='1'", "_Col1 -> [1]"},
        {"Größe='x'", "Größe -> [x]"},
        {"", ""},
        {"   ", ""},
    };
    for (const auto& [Text, Expected] : Cases)
        EXPECT_EQ(Terms(QString::fromUtf8(Text)), Expected) << Text;
}

TEST(FilterText, RejectsEverythingElseQuotingTheText) {
    const char* Bad[] = {"Form=Main",
                         "Form='x",
                         "Form='x' OR B='y'",
                         "Form='x' AND",
                         "='x'",
                         "Form",
                         "Form=='x'",
                         "Form<>'x'",
                         "'x'=Form",
                         "Form='x' B='y'",
                         "Form=\"x\"",
                         "Form='x';",
                         "1Form='x'",
                         "Form='x' ANDB='y'",
                         "(Form='x')",
                         "Form='a'' ",
                         "Form='x' -- c",
                         "[Form]='x'",
                         "Form='x' AND AND B='y'"};
    for (const char* Text : Bad) {
        const std::string Message = DatabaseErrorOf([&] { ParseFilterText(QString::fromUtf8(Text)); });
        EXPECT_NE(Message.find(std::string("\"") + Text + "\""), std::string::npos) << Message;
    }
}

} // namespace
