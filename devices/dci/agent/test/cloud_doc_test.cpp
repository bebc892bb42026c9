// The cloud contract's document (docs/CLOUD.md) against what the agent ships: its product
// keys table is the product catalogue's, and it points at every example its tests serve.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "dci/agent/product_catalogue.h"

namespace ulvor::ulvorlink {
namespace {

namespace fs = std::filesystem;

// The begin marker takes in its newline, so the text cut out after it starts right at the table's
// header row. The end marker has none before it, since that newline belongs to the last table row.
constexpr std::string_view kBegin = "<!-- product-keys:begin -->\n";
constexpr std::string_view kEnd = "<!-- product-keys:end -->";

// Without the variable the paths are relative to the working directory, so the tests then have to
// be started in the directory that holds docs.
fs::path sourceRoot() {
    const char* root = std::getenv("ULVOR_TEST_SOURCE_DIR");
    return root ? fs::path(root) : fs::path(".");
}

// The bytes are kept as they are, line ends included. A file that cannot be opened gives an empty
// string and no error, so both tests first assert that the text is not empty.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string_view familyName(product_family_e family) {
    switch (family) {
    case product_family_e::Qtil: return "Qtil";
    case product_family_e::Rtx: return "RTX";
    case product_family_e::Trennic: return "Trennic";
    case product_family_e::Conexant: return "Conexant";
    case product_family_e::Zoltrik: return "Zoltrik";
    case product_family_e::Quelb: return "Quelb";
    case product_family_e::Xandrel: return "Xandrel";
    case product_family_e::Ykush: return "YKUSH";
    }
    // Reached for a family that has no case above; a catalogue row with such a family shows "?" in
    // the table.
    return "?";
}

// The table as the document shows it, one row a catalogue row, in catalogue order.
std::string productKeysTable() {
    // The comparison is byte for byte, so the header, the spacing and the newline after each row
    // have to match the document exactly.
    std::string text = "| product key | display name | family | updatable |\n| --- | --- | --- | --- |\n";
    for (const auto& row : ProductCatalogue) {
        text += "| `" + std::string(row.product_key) + "` | " + std::string(row.display_name) + " | " +
                std::string(familyName(row.family)) + " | " + (row.firmware_update ? "yes" : "no") + " |\n";
    }
    return text;
}

TEST(CloudDocument, ItsProductKeysTableIsTheCatalogues) {
    const auto doc = readText(sourceRoot() / "docs" / "CLOUD.md");
    ASSERT_FALSE(doc.empty()) << "docs/CLOUD.md not found under " << sourceRoot();
    const auto begin = doc.find(kBegin);
    const auto end = doc.find(kEnd);
    ASSERT_NE(begin, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    // The positions are unsigned, so with the markers in the wrong order the length below would
    // wrap around to a huge number.
    ASSERT_LT(begin, end);
    // The begin marker is 28 characters long: found at 100 with the end marker at 500, the table
    // is the 372 characters from 128 on.
    const auto shown = doc.substr(begin + kBegin.size(), end - begin - kBegin.size());
    EXPECT_EQ(shown, productKeysTable()) << "put this table between the markers of docs/CLOUD.md:\n"
                                         << productKeysTable();
}

TEST(CloudDocument, PointsAtEveryExample) {
    const auto doc = readText(sourceRoot() / "docs" / "CLOUD.md");
    ASSERT_FALSE(doc.empty());
    int examples = 0;
    // A missing directory makes the iterator throw, which fails the test. Subdirectories are not
    // entered but count as entries themselves.
    for (const auto& entry : fs::directory_iterator(sourceRoot() / "docs" / "cloud")) {
        ++examples;
        // The parentheses make this a Markdown link target: a file a.json needs "(cloud/a.json)",
        // and naming it in plain text is not enough.
        const auto link = "(cloud/" + entry.path().filename().string() + ")";
        EXPECT_NE(doc.find(link), std::string::npos) << "docs/CLOUD.md does not point at " << entry.path();
    }
    // With an empty directory the loop would check nothing and the test would pass.
    EXPECT_GT(examples, 0);
}

}  // namespace
}  // namespace ulvor::ulvorlink
