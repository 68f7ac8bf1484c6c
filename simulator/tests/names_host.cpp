// A host of the driver library for the tests of position names, as any host
// program would be: it binds the library by absolute path and sets or reads
// names through MIC_MetadataSet and MIC_MetadataGet only (usage: kUsage).
#include "HostDriverLibrary.h"
#include "Ka7_Mic_Driver.h"
#include "ToolUsage.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

// main loads the library through Lib, opens the simulated body and then plays one of two roles,
// set or get. Both report through Dump, which fills one MIC_METADATA with a single get call and
// finds each name by byte offset with FindBlock and Slot. The set role reads a record, changes one
// name in it and hands it back, then waits for a file before it closes and opens again. Load has
// to succeed before Open, and Open before get or set is called.
struct Lib : ka7::testing::HostDriverLibrary {
  decltype(&MIC_MetadataGet) get = nullptr;
  decltype(&MIC_MetadataSet) set = nullptr;

  bool Load(const char* path) {
    return HostDriverLibrary::Load(path) && Bind(get, "MIC_MetadataGet") && Bind(set, "MIC_MetadataSet");
  }
  int Open() { return OpenSimulator(); }
};

// The name blocks by metadata bit: offset and positions.
struct Block {
  int bit;
  size_t offset;
  int positions;
};
// Offsets are in bytes from the start of MIC_METADATA. Blocks lie 640 bytes apart, room for eight
// positions of 80 bytes, though only six or seven are used.
constexpr Block kBlocks[] = {{3, 1544, 7}, {1, 2184, 6}, {2, 2824, 6}, {5, 3464, 7}, {6, 4104, 7}};

// Gives null for a bit without a block. Dump uses the result unchecked, so main refuses unknown
// bits before calling it.
const Block* FindBlock(int bit) {
  for (const Block& b : kBlocks)
    if (b.bit == bit) return &b;
  return nullptr;
}

// A position takes 80 bytes: 30 units of name, then 10 of code. Position 2 of bit 1 starts at 2184
// + 80 = 2264.
char16_t* Slot(MIC_METADATA& m, const Block& b, int position) {
  return reinterpret_cast<char16_t*>(reinterpret_cast<uint8_t*>(&m) + b.offset + (position - 1) * 80);
}

std::string Hex(const char16_t* text, size_t n) {
  std::string out;
  char unit[8];
  // A field filled to its last unit has no terminating zero, so n bounds the loop too.
  for (size_t i = 0; i < n && text[i]; ++i) {
    std::snprintf(unit, sizeof unit, "%04X", static_cast<unsigned>(text[i]));
    out += unit;
  }
  return out;
}

std::u16string Units(const std::string& hex) {
  std::u16string out;
  // One to three digits left over at the end are dropped: "00410" gives the single unit 0041.
  for (size_t i = 0; i + 4 <= hex.size(); i += 4)
    out += static_cast<char16_t>(std::strtoul(hex.substr(i, 4).c_str(), nullptr, 16));
  return out;
}

// Empty fields are kept, so "1:2::" still splits into four parts and sets an empty name and code.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t from = 0;
  for (;;) {
    const size_t at = s.find(sep, from);
    out.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return out;
    from = at + 1;
  }
}

// Every position of the blocks, as MIC_MetadataGet gives them.
bool Dump(Lib& lib, const std::vector<int>& bits, const char* tag, std::ofstream& out) {
  MIC_METADATA m{};
  for (int bit : bits) m.uiMetaDataUsageMask |= KA7_USAGE_MASK(bit);
  if (const int r = lib.get(&m); r != 0) {
    std::fprintf(stderr, "MIC_MetadataGet: %d\n", r);
    return false;
  }
  for (int bit : bits) {
    const Block* b = FindBlock(bit);
    for (int p = 1; p <= b->positions; ++p) {
      const char16_t* s = Slot(m, *b, p);
      out << tag << ' ' << bit << ':' << p << ':' << Hex(s, 30) << ':' << Hex(s + 30, 10) << '\n';
    }
  }
  // The set role goes on running after this, so the lines must not stay in the stream's buffer.
  out.flush();
  return true;
}

bool Exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

constexpr char kUsage[] =
    "Usage: sim_names_host LIB set OUT GO BIT:POS:NAME:CODE...\n"
    "       sim_names_host LIB get OUT BIT...\n"
    "A host of the driver library for the tests of position names: it binds the\n"
    "library by absolute path, opens the simulated body and sets or reads names\n"
    "through MIC_MetadataSet and MIC_MetadataGet.\n"
    "  set   writes the blocks' names to OUT (\"before ...\"), sets each name with a\n"
    "        MIC_MetadataSet of its own (\"result BIT:POS RESULT\"), writes what its\n"
    "        MIC_MetadataGet gives (\"cache ...\") and \"end\"; waits for the file GO\n"
    "        (60 s at most), opens the body again and writes what it reads (\"reopen\n"
    "        ...\") and \"done\".\n"
    "  get   writes what MIC_MetadataGet gives for the blocks (\"read ...\"), \"done\".\n"
    "BIT is a metadata bit of a name block (1, 2, 3, 5, 6), POS a position from 1;\n"
    "NAME and CODE are UTF-16 units in hexadecimal, four digits each.\n"
    "Exit codes: 0 fine, 2 usage, 3 the library did not load, 4 the open failed,\n"
    "5 MIC_MetadataGet failed, 6 the close or the second open failed, 7 no GO file.\n";

int main(int argc, char** argv) {
  if (Ka7HelpAsked(argc, argv)) return Ka7Usage(kUsage, stdout, 0);
  if (argc < 4) return Ka7Usage(kUsage, stderr, 2);
  Lib lib;
  if (!lib.Load(argv[1])) {
    std::fprintf(stderr, "cannot bind %s: %s\n", argv[1], ::dlerror());
    return 3;
  }
  const std::string role = argv[2];
  std::ofstream out(argv[3]);
  if (const int r = lib.Open(); r != 0) {
    std::fprintf(stderr, "open: %d\n", r);
    return 4;
  }
  std::vector<int> bits;
  if (role == "get") {
    for (int i = 4; i < argc; ++i) {
      bits.push_back(std::atoi(argv[i]));
      if (!FindBlock(bits.back())) return Ka7Usage(kUsage, stderr, 2);
    }
    if (!Dump(lib, bits, "read", out)) return 5;
    out << "done\n";
    return lib.close() == 0 ? 0 : 6;
  }
  if (role != "set" || argc < 5) return Ka7Usage(kUsage, stderr, 2);
  const std::string go = argv[4];
  for (int i = 5; i < argc; ++i) {
    // atoi stops at the first colon, so "5:2:0041:" yields bit 5.
    const int bit = std::atoi(argv[i]);
    bool known = false;
    for (int b : bits) known = known || b == bit;
    if (!FindBlock(bit)) return Ka7Usage(kUsage, stderr, 2);
    // Each block is listed once, however many of its names are set.
    if (!known) bits.push_back(bit);
  }
  if (!Dump(lib, bits, "before", out)) return 5;
  for (int i = 5; i < argc; ++i) {
    const std::vector<std::string> f = Split(argv[i], ':');
    const Block* b = f.size() == 4 ? FindBlock(std::atoi(f[0].c_str())) : nullptr;
    const int position = f.size() == 4 ? std::atoi(f[1].c_str()) : 0;
    if (!b || position < 1 || position > b->positions) return Ka7Usage(kUsage, stderr, 2);
    // The record as the host has it, with the one name changed.
    MIC_METADATA m{};
    m.uiMetaDataUsageMask = KA7_USAGE_MASK(b->bit);
    if (lib.get(&m) != 0) return 5;
    char16_t* slot = Slot(m, *b, position);
    // Clears name and code together: copy writes no terminator, and the tail of a longer old name
    // would remain.
    std::memset(slot, 0, 80);
    const std::u16string name = Units(f[2]), code = Units(f[3]);
    // Longer input is cut at 30 units, which keeps it out of the code behind it.
    name.copy(slot, std::min<size_t>(name.size(), 30));
    code.copy(slot + 30, std::min<size_t>(code.size(), 10));
    // A refusal is written down as a result and does not end the run.
    out << "result " << b->bit << ':' << position << ' ' << lib.set(&m) << '\n';
  }
  if (!Dump(lib, bits, "cache", out)) return 5;
  out << "end\n";
  // "end" has to reach the file before the wait begins.
  out.flush();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!Exists(go)) {
    if (std::chrono::steady_clock::now() > until) return 7;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The second open is tried only after a close that returned 0.
  if (lib.close() != 0 || lib.Open() != 0) return 6;
  if (!Dump(lib, bits, "reopen", out)) return 5;
  out << "done\n";
  return lib.close() == 0 ? 0 : 6;
}
