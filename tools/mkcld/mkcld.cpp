// mkcld: writes a DSP load file from a text description.
//
//   mkcld DESCRIPTION.txt OUTPUT.cld
//
// The description, one item a line, '#' starting a comment:
//   start ADDRESS                          start address (hexadecimal)
//   section NAME SPACE ADDRESS [repeat N]  a section in P, X, Y or L at ADDRESS (hex); the
//                                          hexadecimal 24-bit words on the lines after it are
//                                          its data (two words a location in L). With
//                                          "repeat N" its one location fills N locations.
//   section NAME SPACE ADDRESS reserve N   N locations reserved, no data in the file

#include <fstream>
#include <iostream>
#include <sstream>

#include "cld_writer.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: mkcld DESCRIPTION.txt OUTPUT.cld\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "mkcld: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();
  mkcld::LoadImage image;
  std::string error;
  if (!mkcld::ParseDescription(text.str(), image, error)) {
    std::cerr << "mkcld: " << argv[1] << ": " << error << "\n";
    return 1;
  }
  const std::vector<std::uint8_t> bytes = mkcld::WriteLoadFile(image);
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::cerr << "mkcld: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
