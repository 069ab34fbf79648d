// SHA-256 as the standard defines it (FIPS 180-4), one 64-byte block at a time.
#include "Sha256.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#include <immintrin.h>
#define VKP_SHA_INSTRUCTIONS 1
#endif

namespace {

constexpr uint32_t RoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr uint32_t Rotate(uint32_t X, int N) { return (X >> N) | (X << (32 - N)); }

// One round: T1 from e, f, g, h and the word, added into d and, with the
// sum of a, b and c, into h. The eight words turn by one place each round;
// the rounds below name them in turn, so no word is moved.
#define VKP_SHA_ROUND(a, b, c, d, e, f, g, h, K, W)                                      \
  do {                                                                                   \
    const uint32_t T1 = h + (Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25)) +             \
                        (g ^ (e & (f ^ g))) + (K) + (W);                                 \
    d += T1;                                                                             \
    h = T1 + (Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22)) + ((a & b) | (c & (a | b))); \
  } while (0)

// Eight rounds from round I on, the words coming from Word(I + n).
#define VKP_SHA_EIGHT(I, Word)                                   \
  do {                                                           \
    VKP_SHA_ROUND(A, B, C, D, E, F, G, H, RoundConstants[I], Word(I));         \
    VKP_SHA_ROUND(H, A, B, C, D, E, F, G, RoundConstants[I + 1], Word(I + 1)); \
    VKP_SHA_ROUND(G, H, A, B, C, D, E, F, RoundConstants[I + 2], Word(I + 2)); \
    VKP_SHA_ROUND(F, G, H, A, B, C, D, E, RoundConstants[I + 3], Word(I + 3)); \
    VKP_SHA_ROUND(E, F, G, H, A, B, C, D, RoundConstants[I + 4], Word(I + 4)); \
    VKP_SHA_ROUND(D, E, F, G, H, A, B, C, RoundConstants[I + 5], Word(I + 5)); \
    VKP_SHA_ROUND(C, D, E, F, G, H, A, B, RoundConstants[I + 6], Word(I + 6)); \
    VKP_SHA_ROUND(B, C, D, E, F, G, H, A, RoundConstants[I + 7], Word(I + 7)); \
  } while (0)

// The message words of rounds 16 to 63 are made in a ring of the last 16
// (the WebAssembly build has no SHA instructions: this is its path, and the
// ring keeps the words where the compiler can hold them).
#define VKP_SHA_FIRST(I) W[I]
#define VKP_SHA_NEXT(I)                                                                 \
  (W[(I) & 15] += (Rotate(W[((I) - 2) & 15], 17) ^ Rotate(W[((I) - 2) & 15], 19) ^      \
                   (W[((I) - 2) & 15] >> 10)) +                                         \
                  W[((I) - 7) & 15] +                                                   \
                  (Rotate(W[((I) - 15) & 15], 7) ^ Rotate(W[((I) - 15) & 15], 18) ^     \
                   (W[((I) - 15) & 15] >> 3)))

void CompressPortable(std::array<uint32_t, 8>& State, const uint8_t* Block, size_t Count) {
  uint32_t A = State[0], B = State[1], C = State[2], D = State[3];
  uint32_t E = State[4], F = State[5], G = State[6], H = State[7];
  for (; Count > 0; --Count, Block += 64) {
    uint32_t W[16];
    for (int I = 0; I < 16; ++I)
      W[I] = uint32_t(Block[4 * I]) << 24 | uint32_t(Block[4 * I + 1]) << 16 |
             uint32_t(Block[4 * I + 2]) << 8 | uint32_t(Block[4 * I + 3]);
    VKP_SHA_EIGHT(0, VKP_SHA_FIRST);
    VKP_SHA_EIGHT(8, VKP_SHA_FIRST);
    for (int I = 16; I < 64; I += 16) {
      VKP_SHA_EIGHT(I, VKP_SHA_NEXT);
      VKP_SHA_EIGHT(I + 8, VKP_SHA_NEXT);
    }
    A = State[0] += A;
    B = State[1] += B;
    C = State[2] += C;
    D = State[3] += D;
    E = State[4] += E;
    F = State[5] += F;
    G = State[6] += G;
    H = State[7] += H;
  }
}

#undef VKP_SHA_NEXT
#undef VKP_SHA_FIRST
#undef VKP_SHA_EIGHT
#undef VKP_SHA_ROUND

#ifdef VKP_SHA_INSTRUCTIONS
// The SHA extensions (with SSSE3 and SSE4.1 around them), as CPUID tells.
bool HasShaInstructions() {
  unsigned A = 0, B = 0, C = 0, D = 0;
  if (!__get_cpuid(1, &A, &B, &C, &D) || !(C & bit_SSSE3) || !(C & bit_SSE4_1))
    return false;
  return __get_cpuid_count(7, 0, &A, &B, &C, &D) && (B & (1u << 29));
}

// The state is kept in the two registers the instructions work on, ABEF and
// CDGH; four rounds a step, each step's message words made from the four
// steps before it.
__attribute__((target("sha,sse4.1,ssse3"))) void CompressWithSha(std::array<uint32_t, 8>& State,
                                                                  const uint8_t* Data, size_t Count) {
  const __m128i ByteOrder = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  __m128i Low = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&State[0])), 0xB1);
  __m128i High = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&State[4])), 0x1B);
  __m128i Abef = _mm_alignr_epi8(Low, High, 8);
  __m128i Cdgh = _mm_blend_epi16(High, Low, 0xF0);
  for (; Count > 0; --Count, Data += 64) {
    const __m128i AbefBefore = Abef, CdghBefore = Cdgh;
    // Unrolled, the four message registers stay registers.
    __m128i Msg[4];
#pragma GCC unroll 4
    for (int I = 0; I < 4; ++I)
      Msg[I] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Data + 16 * I)), ByteOrder);
#pragma GCC unroll 16
    for (int Step = 0; Step < 16; ++Step) {
      __m128i& Words = Msg[Step & 3];
      if (Step >= 4) {
        const __m128i Before1 = Msg[(Step + 3) & 3], Before2 = Msg[(Step + 2) & 3];
        Words = _mm_sha256msg2_epu32(
            _mm_add_epi32(_mm_sha256msg1_epu32(Words, Msg[(Step + 1) & 3]),
                          _mm_alignr_epi8(Before1, Before2, 4)),
            Before1);
      }
      const __m128i Sum = _mm_add_epi32(
          Words, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&RoundConstants[4 * Step])));
      Cdgh = _mm_sha256rnds2_epu32(Cdgh, Abef, Sum);
      Abef = _mm_sha256rnds2_epu32(Abef, Cdgh, _mm_shuffle_epi32(Sum, 0x0E));
    }
    Abef = _mm_add_epi32(Abef, AbefBefore);
    Cdgh = _mm_add_epi32(Cdgh, CdghBefore);
  }
  const __m128i Feba = _mm_shuffle_epi32(Abef, 0x1B);
  const __m128i Dchg = _mm_shuffle_epi32(Cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&State[0]), _mm_blend_epi16(Feba, Dchg, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&State[4]), _mm_alignr_epi8(Dchg, Feba, 8));
}
#endif

}  // namespace

TSha256::TSha256(bool Hardware) {
#ifdef VKP_SHA_INSTRUCTIONS
  static const bool Available = HasShaInstructions();
  Fast = Hardware && Available;
#else
  (void)Hardware;
#endif
  Reset();
}

void TSha256::Reset() {
  State = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
           0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  Filled = 0;
  Length = 0;
}

void TSha256::Compress(const uint8_t* Blocks, size_t Count) {
#ifdef VKP_SHA_INSTRUCTIONS
  if (Fast) {
    CompressWithSha(State, Blocks, Count);
    return;
  }
#endif
  CompressPortable(State, Blocks, Count);
}

// Whole blocks of the input are compressed where they lie; only the
// pieces that do not fill a block are copied.
void TSha256::Update(const void* Data, size_t Size) {
  const uint8_t* In = static_cast<const uint8_t*>(Data);
  Length += Size;
  if (Filled > 0) {
    size_t Part = std::min(Size, Pending.size() - Filled);
    std::memcpy(Pending.data() + Filled, In, Part);
    Filled += Part;
    In += Part;
    Size -= Part;
    if (Filled < Pending.size())
      return;
    Compress(Pending.data(), 1);
    Filled = 0;
  }
  Compress(In, Size / 64);
  In += Size / 64 * 64;
  Size %= 64;
  if (Size > 0)
    std::memcpy(Pending.data(), In, Size);
  Filled = Size;
}

// The padding: one 0x80 byte, zeros up to 8 bytes before a block's end,
// then the length in bits, most significant byte first.
TSha256::TDigest TSha256::Finish() {
  const uint64_t Bits = Length * 8;
  uint8_t Tail[72] = {0x80};
  size_t Pad = (Filled < 56 ? 56 : 120) - Filled;
  for (int I = 0; I < 8; ++I)
    Tail[Pad + size_t(I)] = static_cast<uint8_t>(Bits >> (56 - 8 * I));
  Update(Tail, Pad + 8);
  TDigest Digest;
  for (size_t I = 0; I < 8; ++I)
    for (size_t K = 0; K < 4; ++K)
      Digest[4 * I + K] = static_cast<uint8_t>(State[I] >> (24 - 8 * K));
  Reset();
  return Digest;
}

std::string TSha256::Hex(const TDigest& Digest) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string Text;
  Text.reserve(64);
  for (uint8_t Byte : Digest) {
    Text.push_back(Digits[Byte >> 4]);
    Text.push_back(Digits[Byte & 15]);
  }
  return Text;
}
