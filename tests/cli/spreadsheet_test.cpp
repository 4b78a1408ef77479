// The rules that tell a spreadsheet's conversion of a text from a person's edit of it.
#include <gtest/gtest.h>

#include <string>

#include "csv.h"
#include "spreadsheet.h"

namespace sondrix::cli {
namespace {

struct ChangeCase {
    const char *name;
    std::string before;
    std::string after;
    bool spreadsheet;  // refused as a spreadsheet's change
};

void PrintTo(const ChangeCase &c, std::ostream *os) {
    *os << c.before << " -> " << c.after;
}

class SpreadsheetChanges : public testing::TestWithParam<ChangeCase> {};

TEST_P(SpreadsheetChanges, AreToldFromEdits) {
    const ChangeCase &c = GetParam();
    EXPECT_EQ(SpreadsheetChange(c.before, c.after).has_value(), c.spreadsheet)
        << c.before << " -> " << c.after;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SpreadsheetChanges,
    testing::Values(
        // What LibreOffice and Excel make of a text on opening.
        ChangeCase{"LeadingZeros", "007", "7", true},
        ChangeCase{"TrailingZero", "0.10", "0.1", true}, ChangeCase{"PlusSign", "+5", "5", true},
        ChangeCase{"Grouping", "1,000", "1000", true}, ChangeCase{"Accounting", "(5)", "-5", true},
        ChangeCase{"Currency", "$5", "5", true}, ChangeCase{"Exponent", "1e3", "1000", true},
        ChangeCase{"ExponentFormatted", "1e3", "1.00E+03", true},
        ChangeCase{"CurrencyFormatted", "$5", "$5.00", true},
        ChangeCase{"PercentFormatted", "5%", "5.00%", true},
        ChangeCase{"LongNumberRounded", "12345678901234567890", "1.23456789012346E+019", true},
        ChangeCase{"LongFractionRounded", "3.14159265358979323846", "3.14159265358979", true},
        ChangeCase{"Capitals", "true", "TRUE", true},
        ChangeCase{"DateOfAFraction", "1/2", "01/02/2026", true},
        ChangeCase{"DateExcel", "1/2", "1/2/2026", true},
        ChangeCase{"DateOfAMonthName", "Jan 2", "01/02/2026", true},
        ChangeCase{"TimeWithSeconds", "12:30", "12:30:00 PM", true},
        ChangeCase{"TimeAfterNoon", "13:30", "01:30:00 PM", true},
        ChangeCase{"TimeOfThreeNumbers", "1:2:3", "01:02:03 AM", true},
        ChangeCase{"FormulaResult", "=1+1", "2", true},
        ChangeCase{"FormulaError", "=foo(", "#NAME?", true},
        ChangeCase{"FormulaErrorLibreOffice", "=1/", "Err:511", true},
        ChangeCase{"AtFormula", "@SUM(1)", "1", true},
        // What a person types instead.
        ChangeCase{"AnotherNumber", "007", "008", false},
        ChangeCase{"ZerosAdded", "7", "007", false},
        ChangeCase{"DecimalsAdded", "1.5", "1.50", false},
        ChangeCase{"AnotherPercentage", "5%", "6%", false},
        ChangeCase{"Rounded", "1.5", "2", false},
        ChangeCase{"ShortRounding", "3.14159265358979323846", "3.14", false},
        ChangeCase{"AnotherTime", "12:30", "12:45", false},
        ChangeCase{"AnotherDate", "1/2", "03/04/2026", false},
        ChangeCase{"WordsAdded", "1/2", "1/2 cup", false},
        ChangeCase{"FormulaReplacedByWords", "=1+1", "Rain", false},
        ChangeCase{"FormulaEdited", "=1+1", "=2+2", false},
        ChangeCase{"NegativeWords", "-6dB", "-3dB", false},
        ChangeCase{"NumberToWords", "007", "Bond", false},
        ChangeCase{"LowerCase", "TRUE", "true", false}, ChangeCase{"Cleared", "007", "", false},
        ChangeCase{"Same", "007", "007", false}),
    [](const auto &row) { return std::string(row.param.name); });

TEST(SpreadsheetText, ReadsBackExactly) {
    for (const std::string text : {"", "007", "=1+1", "say \"hi\"", "\"", "1/2"}) {
        const std::string field = SpreadsheetText(text);
        EXPECT_EQ(FromSpreadsheetText(field), text) << field;
    }
    EXPECT_EQ(SpreadsheetText("a\"b"), "=\"a\"\"b\"");
    // Not in the form: a lone quote inside, or no closing quote.
    EXPECT_EQ(FromSpreadsheetText("=\"a\"b\""), std::nullopt);
    EXPECT_EQ(FromSpreadsheetText("=\"ab"), std::nullopt);
    EXPECT_EQ(FromSpreadsheetText("007"), std::nullopt);
}

struct DelimiterCase {
    const char *name;
    std::string text;
    char delimiter;
};

class Delimiters : public testing::TestWithParam<DelimiterCase> {};

TEST_P(Delimiters, FoundFromTheHeader) {
    EXPECT_EQ(FindDelimiter(GetParam().text), GetParam().delimiter);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Delimiters,
    testing::Values(DelimiterCase{"Comma", "path,size,text\r\na;b,1,c\r\n", ','},
                    DelimiterCase{"Semicolon", "path;size;text\r\na,b;1;c\r\n", ';'},
                    DelimiterCase{"Tab", "Path\tText\na\tb\n", '\t'},
                    // A comma inside a quoted header field does not split it.
                    DelimiterCase{"QuotedHeader", "\"path\";\"te,xt\";text\r\n", ';'},
                    DelimiterCase{"NoHeaderFits", "file;words\r\n", ','}),
    [](const auto &row) { return std::string(row.param.name); });

}  // namespace
}  // namespace sondrix::cli
