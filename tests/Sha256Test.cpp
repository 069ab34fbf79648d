// Tests of the SHA-256 digest: the standard's test vectors, fed whole and
// in pieces of every size around a block, also through the pipe that
// hashes on a second thread.
#include "Sha256.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Sha256Pipe.h"

namespace {

std::string DigestOf(const std::string& Text, size_t Piece, bool Hardware = true) {
  TSha256 Sha(Hardware);
  for (size_t At = 0; At < Text.size(); At += Piece)
    Sha.Update(Text.data() + At, std::min(Piece, Text.size() - At));
  return TSha256::Hex(Sha.Finish());
}

// Through the pipe: each piece written into its buffer, handed over, then
// read again by the caller while the thread may be hashing it.
std::string PipeDigestOf(const std::string& Text, size_t Piece) {
  TSha256Pipe Pipe;
  for (size_t At = 0; At < Text.size(); At += Piece) {
    const size_t Size = std::min(Piece, Text.size() - At);
    uint8_t* Buffer = Pipe.Next(Size);
    std::memcpy(Buffer, Text.data() + At, Size);
    Pipe.Hand(Size);
    EXPECT_EQ(0, std::memcmp(Buffer, Text.data() + At, Size)) << "the piece at " << At;
  }
  return TSha256::Hex(Pipe.Finish());
}

TEST(Sha256Test, StandardVectorsWholeAndInPieces) {
  struct Case {
    std::string Text;
    const char* Digest;
  };
  const Case Cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& C : Cases) {
    for (size_t Piece : {size_t(1), size_t(3), size_t(55), size_t(56), size_t(63), size_t(64),
                         size_t(65), size_t(1000), size_t(1) << 20}) {
      SCOPED_TRACE(std::to_string(C.Text.size()) + " bytes in pieces of " + std::to_string(Piece));
      EXPECT_EQ(C.Digest, DigestOf(C.Text, Piece));
      EXPECT_EQ(C.Digest, DigestOf(C.Text, Piece, false)) << "portable";
      if (Piece >= 55) {  // the million bytes in pieces of 1 and 3 take long
        EXPECT_EQ(C.Digest, PipeDigestOf(C.Text, Piece)) << "pipe";
      }
    }
  }
}

// The processor's SHA instructions, where it has them, and the portable
// code give the same digests over many block counts and byte values.
TEST(Sha256Test, BothWaysAgree) {
  std::string Text;
  for (size_t I = 0; I < 5000; ++I)
    Text.push_back(static_cast<char>(I * 131 + (I >> 3)));
  for (size_t Length = 0; Length <= Text.size(); Length += 97)
    EXPECT_EQ(DigestOf(Text.substr(0, Length), 1000), DigestOf(Text.substr(0, Length), 1000, false))
        << Length;
}

// The padding changes where a message's length crosses 55 and 63 bytes of
// its last block: every length there gives a distinct digest, the same
// however the bytes are fed.
TEST(Sha256Test, LengthsAroundTheBlockEnd) {
  std::string Previous;
  for (size_t Length = 50; Length <= 130; ++Length) {
    SCOPED_TRACE(Length);
    const std::string Text(Length, 'x');
    const std::string Whole = DigestOf(Text, Length + 1);
    EXPECT_EQ(Whole, DigestOf(Text, 7));
    EXPECT_EQ(Whole, DigestOf(Text, 7, false));
    EXPECT_NE(Previous, Whole);
    Previous = Whole;
  }
}

TEST(Sha256Test, FinishStartsAnew) {
  TSha256 Sha;
  Sha.Update("abc", 3);
  Sha.Finish();
  EXPECT_EQ("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
            TSha256::Hex(Sha.Finish()));
}

}  // namespace

// The pipe gives what one digest gives for pieces of changing sizes, a
// later piece larger than the buffer its slot had, many more pieces than
// slots, empty pieces among them, and for no piece at all.
TEST(Sha256Test, PipeAgreesWithOneDigest) {
  std::string Text;
  for (size_t I = 0; I < 300000; ++I)
    Text.push_back(static_cast<char>(I * 7 + (I >> 9)));
  for (size_t Seed : {size_t(1), size_t(2), size_t(3)}) {
    SCOPED_TRACE(Seed);
    TSha256 One;
    TSha256Pipe Pipe;
    size_t At = 0;
    for (size_t K = 0; At < Text.size(); ++K) {
      const size_t Size = std::min(Text.size() - At, (K * Seed * 977) % 5003);
      std::memcpy(Pipe.Next(Size), Text.data() + At, Size);
      Pipe.Hand(Size);
      One.Update(Text.data() + At, Size);
      At += Size;
    }
    EXPECT_EQ(TSha256::Hex(One.Finish()), TSha256::Hex(Pipe.Finish()));
  }
  TSha256Pipe Empty;
  EXPECT_EQ("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
            TSha256::Hex(Empty.Finish()));
  // Ended without Finish, with pieces handed over: the thread is waited for.
  TSha256Pipe Left;
  std::memset(Left.Next(100000), 1, 100000);
  Left.Hand(100000);
}
