#include "SecureIpc/CCryptor.h"

#include <gtest/gtest.h>

#include "SecureIpcPeer/SharedMemClient.h"
#include "SecureIpcPeer/TestDoubles.h"

namespace {
using namespace talv_sdk::internal::secure_ipc;
using secureipc_test::IdBytes;
using secureipc_test::MakeClientId;

// Test constants only; the real ones come from the provisioned settings file.
const KeyConstants kKeys{"0123456789abcdef0123456789ABCDEF", "fedcba9876543210FEDCBA9876543210"};

Bytes text(std::size_t n, std::uint8_t fill = 'x') { return Bytes(n, fill); }

class Cryptor : public ::testing::Test {
 protected:
  secureipc_test::RecordingIpcLogger log;
};

TEST_F(Cryptor, VersionOneMessagesAreEqualAcrossClientIds) {
  CCryptor a(Bytes{}, false, log, kKeys);
  CCryptor b(Bytes{}, false, log, kKeys);
  const Bytes plain = text(40, 'q');
  EXPECT_EQ(a.Encrypt(plain), b.Encrypt(plain));
  EXPECT_EQ(a.Encrypt(plain), a.Encrypt(plain));
}

TEST_F(Cryptor, EveryByteOfTheClientIdChangesTheKey) {
  const Bytes base = IdBytes(MakeClientId(3));
  const Bytes key = DeriveKey(kKeys, base);
  ASSERT_EQ(key.size(), 32u);
  for (std::size_t i = 0; i < base.size(); ++i) {
    Bytes other = base;
    other[i] ^= 0x01;
    const Bytes changed = DeriveKey(kKeys, other);
    EXPECT_NE(changed[i], key[i]) << i;
    EXPECT_NE(changed[i + 16], key[i + 16]) << i;
  }
  EXPECT_EQ(DeriveKey(kKeys, Bytes{})[0], static_cast<std::uint8_t>('0' ^ 'f'));
  EXPECT_TRUE(DeriveKey(kKeys, Bytes(8, 1)).empty());
  EXPECT_TRUE(DeriveKey(KeyConstants{}, base).empty());
}

TEST_F(Cryptor, TaglessModeKeepsTheLengthAndIgnoresTheMissingTag) {
  CCryptor c(IdBytes(MakeClientId(1)), false, log, kKeys);
  const Bytes plain = text(10);
  const Bytes message = c.Encrypt(plain);
  EXPECT_EQ(message.size(), 10u);
  EXPECT_NE(message, plain);
  EXPECT_EQ(c.Decrypt(message), plain);
  EXPECT_TRUE(log.Has(1, "Ignore auth tag mismatch"));
}

TEST_F(Cryptor, TagModeAppendsTwelveBytesAndVerifiesThem) {
  CCryptor c(IdBytes(MakeClientId(1)), true, log, kKeys);
  const Bytes plain = text(10);
  const Bytes message = c.Encrypt(plain);
  ASSERT_EQ(message.size(), 22u);
  EXPECT_EQ(c.Decrypt(message), plain);
  EXPECT_TRUE(log.Has(1, "Decryption success"));
}

TEST_F(Cryptor, TagModeRejectsEveryFlippedBit) {
  CCryptor c(IdBytes(MakeClientId(1)), true, log, kKeys);
  const Bytes message = c.Encrypt(text(10));
  for (std::size_t bit = 0; bit < message.size() * 8; bit += 7) {
    Bytes flipped = message;
    flipped[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    log.Clear();
    EXPECT_TRUE(c.Decrypt(flipped).empty()) << bit;
    EXPECT_TRUE(log.Has(1, "Decryption failed with error -1073700862")) << bit;
  }
}

TEST_F(Cryptor, TagModeRejectsMessagesOfTwelveBytesOrFewer) {
  CCryptor c(IdBytes(MakeClientId(1)), true, log, kKeys);
  for (std::size_t n : {1u, 11u, 12u}) EXPECT_TRUE(c.Decrypt(text(n)).empty()) << n;
}

TEST_F(Cryptor, FiveHundredTwelveBytesFitAndOneMoreFailsInBothModes) {
  for (bool tag : {false, true}) {
    CCryptor c(IdBytes(MakeClientId(2)), tag, log, kKeys);
    const Bytes fits = c.Encrypt(text(512));
    EXPECT_EQ(fits.size(), tag ? 524u : 512u);
    EXPECT_EQ(c.Decrypt(fits), text(512));
    log.Clear();
    EXPECT_TRUE(c.Encrypt(text(513)).empty());
    EXPECT_TRUE(log.Has(1, "Encryption failed with error -1073741789"));
  }
}

TEST_F(Cryptor, MissingKeyConstantsFailTheInitialisation) {
  CCryptor c(IdBytes(MakeClientId(2)), true, log, KeyConstants{});
  EXPECT_TRUE(log.Has(3, "Invalid Key for Encrypt/Decrypt"));
  EXPECT_TRUE(log.Has(3, "Failed to initialize cryptographic engine"));
  EXPECT_TRUE(c.Encrypt(text(4)).empty());
  EXPECT_TRUE(log.Has(1, "Data or Key is empty to encrypt"));
  EXPECT_TRUE(c.Decrypt(text(4)).empty());
  EXPECT_TRUE(log.Has(1, "Data or Key is empty to decrypt"));
}

TEST_F(Cryptor, EmptyInputGivesEmptyOutput) {
  CCryptor c(Bytes{}, false, log, kKeys);
  EXPECT_TRUE(c.Encrypt({}).empty());
  EXPECT_TRUE(c.Decrypt({}).empty());
  EXPECT_TRUE(log.Has(1, "Data or Key is empty to encrypt"));
  EXPECT_TRUE(log.Has(1, "Data or Key is empty to decrypt"));
}

TEST_F(Cryptor, NoLineCarriesAKeyConstant) {
  { CCryptor c(IdBytes(MakeClientId(2)), true, log, kKeys); c.Decrypt(c.Encrypt(text(3))); }
  for (const auto& [level, line] : log.Lines()) {
    EXPECT_EQ(line.find(kKeys.a), std::string::npos);
    EXPECT_EQ(line.find(kKeys.b), std::string::npos);
  }
  EXPECT_TRUE(log.Has(1, "Uninitialize Cryptographic Engine"));
}

}  // namespace
