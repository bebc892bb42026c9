#include <gtest/gtest.h>

#include "CoreUtil/CEncryptDecryptData.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "KeptNoticeLines.h"
#include "TempDir.h"
#include "UtilTestSupport.h"

namespace ulvor::ulvorlink {
namespace {

using testsupport::CurrentLog;
using testing::TempDir;

constexpr const char* kDecrypt = "ulvor::ulvorlink::CEncryptDecryptData::decrypt";
constexpr const char* kEncrypt = "ulvor::ulvorlink::CEncryptDecryptData::encrypt";

// Written by `openssl enc -aes-128-cbc -md md5` with the default passphrase: the older
// layout, which must stay readable.
constexpr const char* kLegacyJsonRecord =
    "U2FsdGVkX19fPrU8zMsE67VWz6VDhkPD9WFp0LZ56mbokUegeK0qNlZkjZAZqE7FMPbu+jx9hruJjcvvPdD24Q==";
constexpr const char* kLegacyJsonText = "{\"TenantID\":\"t-1\",\"URL\":\"https://x.example\"}";
// The same tool's record of "plain words", which is no JSON text.
constexpr const char* kLegacyPlainRecord = "U2FsdGVkX1+7XKGgIRl8Ma5eHo98yE2hHEmvinjYaZA=";

class EncryptDecryptTest : public ::testing::Test {
 protected:
  CurrentLog log_;
  CEncryptDecryptData crypt_{kDefaultStoredTextKeyA, kDefaultStoredTextKeyB};
};

TEST_F(EncryptDecryptTest, RoundTripsJsonAndOtherTexts) {
  const std::string texts[] = {
      "{\"TenantID\":\"42\",\"TenantName\":\"Acme\"}",
      "[1,2,3]",
      "{\"name\":\"Zürich ✓\"}",
      "{\"big\":\"" + std::string(200000, 'x') + "\"}",
      "not json at all",
  };
  for (const auto& text : texts) {
    const std::string record = crypt_.encrypt(text);
    EXPECT_EQ(record.size() % 4, 0u);
    EXPECT_EQ(CEncryptDecryptData::base64Decode(record).size(), text.size() + 44);
    EXPECT_EQ(crypt_.decrypt(record), text) << text.substr(0, 40);
  }
  EXPECT_TRUE(log_.keeper->has(kLogInfo, kEncrypt, "encrypt complete"));
  EXPECT_TRUE(log_.keeper->has(kLogInfo, kDecrypt, "isValidJson: 1"));
}

TEST_F(EncryptDecryptTest, EmptyTextGivesA60CharacterRecordThatReadsBackEmpty) {
  const std::string record = crypt_.encrypt("");
  EXPECT_EQ(record.size(), 60u);
  EXPECT_EQ(record.rfind("U2FsdGVkX1", 0), 0u);  // "Salted__"
  EXPECT_EQ(crypt_.decrypt(record), "");
  EXPECT_TRUE(log_.keeper->has(kLogInfo, kDecrypt, "isValidJson: 0"));
  EXPECT_TRUE(log_.keeper->has(kLogInfo, kDecrypt, "decrypted text is empty"));
}

TEST_F(EncryptDecryptTest, EveryRecordHasFreshSaltAndIv) {
  const std::string a = CEncryptDecryptData::base64Decode(crypt_.encrypt("{}"));
  const std::string b = CEncryptDecryptData::base64Decode(crypt_.encrypt("{}"));
  EXPECT_NE(a.substr(8, 8), b.substr(8, 8));
  EXPECT_NE(a.substr(a.size() - 12), b.substr(b.size() - 12));
}

TEST_F(EncryptDecryptTest, AnyAlteredByteGivesAnEmptyText) {
  const std::string text = "{\"TenantID\":\"42\"}";
  const std::string bytes = CEncryptDecryptData::base64Decode(crypt_.encrypt(text));
  // Every byte: the magic, the salt, the ciphertext, the tag and the IV.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::string altered = bytes;
    altered[i] = static_cast<char>(altered[i] ^ 0x01);
    const std::string result = crypt_.decrypt(CEncryptDecryptData::base64Encode(altered));
    if (i < 8) {
      EXPECT_EQ(result, text) << "the magic is not examined";
    } else {
      EXPECT_EQ(result, "") << "byte " << i;
    }
  }
}

TEST_F(EncryptDecryptTest, TruncatedRecordsGiveAnEmptyText) {
  const std::string bytes = CEncryptDecryptData::base64Decode(crypt_.encrypt("{\"a\":\"b\"}"));
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    log_.keeper->clear();
    EXPECT_EQ(crypt_.decrypt(CEncryptDecryptData::base64Encode(bytes.substr(0, n))), "") << n;
    // Fewer than 17 bytes hold no salt: the record is refused before any attempt.
    if (n > 0) {
      EXPECT_EQ(log_.keeper->count("decrypted text is empty"), n < 17 ? 0 : 1) << n;
    }
  }
  log_.keeper->clear();
  EXPECT_EQ(crypt_.decrypt(""), "");
  EXPECT_TRUE(log_.keeper->has(kLogInfo, kDecrypt, "Decrypt input text is empty"));
}

TEST_F(EncryptDecryptTest, OtherPassphraseCannotRead) {
  CEncryptDecryptData other("1111111111111111", "222222222222222");
  const std::string record = other.encrypt("{\"secret\":1}");
  EXPECT_EQ(other.decrypt(record), "{\"secret\":1}");
  EXPECT_EQ(crypt_.decrypt(record), "");
}

// Every record but one that reads as a JSON text is tried as the older layout too. That
// layout's text counts only when it is JSON (a padding check is its only test); a text
// that passed the tag check stays when the older layout gives nothing.
TEST_F(EncryptDecryptTest, TriesTheOlderLayoutForEveryRecordThatIsNoJsonText) {
  const auto current = [this](const std::string& text) { return crypt_.encrypt(text); };
  const auto alteredTag = [this](const std::string& text) {
    std::string bytes = CEncryptDecryptData::base64Decode(crypt_.encrypt(text));
    bytes[bytes.size() - 13] = static_cast<char>(bytes[bytes.size() - 13] ^ 0x80);
    return CEncryptDecryptData::base64Encode(bytes);
  };
  struct Row {
    const char* what;
    std::string record;
    std::string expected;
    bool olderTried;
  };
  const Row rows[] = {
      {"JSON object", current("{\"a\":1}"), "{\"a\":1}", false},
      {"JSON array", current("[1,2]"), "[1,2]", false},
      {"stored token, no JSON", current("secret-token-42"), "secret-token-42", true},
      {"JSON scalar", current("42"), "42", true},
      {"bytes that are no UTF-8", current("\xff\xfe{}"), "\xff\xfe{}", true},
      {"empty text", current(""), "", true},
      {"tag altered", alteredTag("{\"a\":1}"), "", true},
      {"older layout, JSON", kLegacyJsonRecord, kLegacyJsonText, true},
      // Without a tag a text that is not JSON cannot be told from a foreign record.
      {"older layout, no JSON", kLegacyPlainRecord, "", true},
  };
  for (const auto& row : rows) {
    log_.keeper->clear();
    EXPECT_EQ(crypt_.decrypt(row.record), row.expected) << row.what;
    EXPECT_EQ(log_.keeper->has(kLogInfo, "ulvor::ulvorlink::CEncryptDecryptData::decryptData", "blockSize: 16"),
              row.olderTried)
        << row.what;
  }
  log_.keeper->clear();
  crypt_.decrypt(current("\xc3("));
  EXPECT_TRUE(log_.keeper->has(kLogInfo, kDecrypt, "range_error "));
}

TEST_F(EncryptDecryptTest, DecoderStopsAtPaddingOrForeignCharacters) {
  const std::string record = crypt_.encrypt("{\"k\":\"v\"}");
  EXPECT_EQ(crypt_.decrypt(record + "=ignored"), "{\"k\":\"v\"}");
  EXPECT_EQ(crypt_.decrypt(record + "\n!@#"), "{\"k\":\"v\"}");
  EXPECT_EQ(CEncryptDecryptData::base64Decode("QUJD"), "ABC");
  EXPECT_EQ(CEncryptDecryptData::base64Decode("QUI=QUJD"), "AB");
  EXPECT_EQ(CEncryptDecryptData::base64Decode("QQ"), "A");
  EXPECT_EQ(CEncryptDecryptData::base64Decode("QUJDR"), "ABC");
  EXPECT_EQ(CEncryptDecryptData::base64Encode("A"), "QQ==");
  EXPECT_EQ(CEncryptDecryptData::base64Encode("AB"), "QUI=");
}

TEST_F(EncryptDecryptTest, MalformedConstantsFallBackToTheDefaults) {
  CEncryptDecryptData malformed("12ab", "1");
  EXPECT_EQ(crypt_.decrypt(malformed.encrypt("{\"x\":1}")), "{\"x\":1}");
  // Too short a passphrase (here 3 ^ 1 = "2") is refused as well.
  CEncryptDecryptData tooShort("3", "1");
  EXPECT_EQ(crypt_.decrypt(tooShort.encrypt("{\"x\":2}")), "{\"x\":2}");
  EXPECT_TRUE(log_.keeper->hasPrefix("stored-text key setting is malformed"));
}

TEST_F(EncryptDecryptTest, TakesTheConstantsFromTheInstallationSettings) {
  // The settings are read once, when the object is made: the data root is gone by the
  // time it encrypts.
  CEncryptDecryptData configured = [] {
    TempDir root(true);
    TempDir::write(root.path() / "Ulvor" / "Ulvorlink" / "Config" / kStoredTextKeyFileName,
                   "stored_text_key_a = 1234567890123456\nstored_text_key_b=987654321098765\n");
    return CEncryptDecryptData();
  }();
  const std::string record = configured.encrypt("{\"y\":1}");
  EXPECT_EQ(crypt_.decrypt(record), "");
  EXPECT_EQ(CEncryptDecryptData("1234567890123456", "987654321098765").decrypt(record), "{\"y\":1}");
}

// A settings file that is there and not read (no regular file, over its bound) leaves the
// installation's default keys, logged; none is waited on or read without end.
TEST_F(EncryptDecryptTest, ASettingsFileThatIsNoRegularFileLeavesTheDefaultKeys) {
  TempDir root(true);
  const auto file = root.path() / "Ulvor" / "Ulvorlink" / "Config" / kStoredTextKeyFileName;
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* reason;
  };
  const std::string keys = "stored_text_key_a=1234567890123456\nstored_text_key_b=987654321098765\n";
  const Case cases[] = {
      {"a folder", [&] { std::filesystem::create_directories(file); }, "a folder, not a regular file"},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "a FIFO, not a regular file"},
      {"a link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", file); },
       "a character device, not a regular file"},
      {"a file over its bound", [&] { std::ofstream(file) << keys << std::string(64 * 1024, '#'); }, "larger than"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(file);
    std::filesystem::create_directories(file.parent_path());
    c.make();
    testsupport::KeptNoticeLines board;
    CEncryptDecryptData configured;
    EXPECT_EQ(crypt_.decrypt(configured.encrypt("{\"y\":1}")), "{\"y\":1}");
    // One line, told to the board as every kept file's reader tells it.
    const auto lines = board.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with(file.string() + " is damaged (")) << lines[0];
    EXPECT_NE(lines[0].find(c.reason), std::string::npos) << lines[0];
    EXPECT_TRUE(lines[0].ends_with("; the installation's default keys hold")) << lines[0];
  }
}

TEST_F(EncryptDecryptTest, ConcurrentCallsDoNotInterfere) {
  std::vector<std::string> records;
  for (int i = 0; i < 4; ++i) records.push_back(crypt_.encrypt("{\"n\":" + std::to_string(i) + "}"));
  std::vector<int> failures(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 10; ++round) {
        const int i = (t + round) % 4;
        if (crypt_.decrypt(records[i]) != "{\"n\":" + std::to_string(i) + "}") ++failures[t];
        if (crypt_.decrypt(crypt_.encrypt("[" + std::to_string(t) + "]")) != "[" + std::to_string(t) + "]")
          ++failures[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace ulvor::ulvorlink
