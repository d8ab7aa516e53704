/*
 * Builds an index of a channel's contiguous blocks once, then serves reads from it. The
 * constructor opens each data file in turn, turns its rf_data_index into Block entries and sorts
 * them all by time. Read clips those blocks to the wanted span, reopens just the files it needs
 * and hands the rows on in pieces. Data added to the channel after construction is not seen.
 */
#include "channel_reader.h"

#include <algorithm>
#include <filesystem>

#include "hdf5_handle.h"

namespace digitalrf {
namespace fs = std::filesystem;

namespace {

// Reading goes by pieces of at most this many rows, so memory stays small on long files.
constexpr std::int64_t kReadRows = 36000;

// Looks exactly one level down, where the time-window subdirectories are. Requiring the name to
// begin with "rf@" leaves out the tmp.* files. The directory iterator promises no order, so the
// result is unsorted.
std::vector<std::string> DataFiles(const std::string& directory) {
  std::vector<std::string> files;
  for (const auto& subdirectory : fs::directory_iterator(directory)) {
    if (!subdirectory.is_directory() || subdirectory.path().filename() == "metadata") continue;
    for (const auto& entry : fs::directory_iterator(subdirectory.path())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("rf@", 0) == 0 && entry.path().extension() == ".h5" && entry.is_regular_file())
        files.push_back(entry.path().string());
    }
  }
  return files;
}

}  // namespace

// The properties come first because each file's width is checked against them. One bad file fails
// the whole construction, with its path in the message.
ChannelReader::ChannelReader(std::string directory) : directory_(std::move(directory)) {
  properties_ = ReadChannelProperties(directory_);
  files_ = DataFiles(directory_);
  for (std::size_t f = 0; f < files_.size(); ++f) {
    try {
      Handle file = OpenFile(files_[f], false);
      Handle data = OpenDataset(file.get(), "rf_data");
      Handle index = OpenDataset(file.get(), "rf_data_index");
      Handle dataSpace(Check(H5Dget_space(data.get()), "rf_data's space"), H5Sclose);
      hsize_t dims[2] = {0, 0};
      if (H5Sget_simple_extent_ndims(dataSpace.get()) != 2) throw Error("rf_data is not rows x subchannels");
      H5Sget_simple_extent_dims(dataSpace.get(), dims, nullptr);
      if (dims[1] != static_cast<hsize_t>(properties_.subchannels)) throw Error("rf_data's width is not num_subchannels");
      Handle indexSpace(Check(H5Dget_space(index.get()), "rf_data_index's space"), H5Sclose);
      hsize_t indexDims[2] = {0, 0};
      H5Sget_simple_extent_dims(indexSpace.get(), indexDims, nullptr);
      // The index is read flat, as pairs: the global sample at 2k and the row where it is stored
      // at 2k + 1.
      std::vector<std::uint64_t> rows(indexDims[0] * 2);
      if (!rows.empty())
        Check(H5Dread(index.get(), H5T_NATIVE_UINT64, H5S_ALL, H5S_ALL, H5P_DEFAULT, rows.data()), "reading rf_data_index");
      for (hsize_t k = 0; k < indexDims[0]; ++k) {
        const std::int64_t row = static_cast<std::int64_t>(rows[2 * k + 1]);
        // A block ends where the next one begins, the last one at the end of rf_data. With pairs
        // (1000, 0) and (5000, 600) and 900 rows, the blocks are 600 samples from 1000 and 300
        // samples from 5000.
        const std::int64_t next = k + 1 < indexDims[0] ? static_cast<std::int64_t>(rows[2 * k + 3]) : static_cast<std::int64_t>(dims[0]);
        // Guarantees that each block has a positive length and stays inside rf_data, which Read
        // relies on for its row offsets.
        if (next <= row || next > static_cast<std::int64_t>(dims[0])) throw Error("rf_data_index is not in order");
        blocks_.push_back({static_cast<std::int64_t>(rows[2 * k]), next - row, f, row});
      }
    } catch (const Error& e) {
      throw Error(files_[f] + ": " + e.what());
    }
  }
  // StartSample, EndSample and the order of Read's calls depend on this sort.
  std::sort(blocks_.begin(), blocks_.end(), [](const Block& a, const Block& b) { return a.sample < b.sample; });
}

void ChannelReader::Read(std::int64_t start, std::int64_t end, const Take& take) const {
  const hsize_t n = static_cast<hsize_t>(properties_.subchannels);
  std::vector<std::complex<float>> buffer;
  Handle complexType = ComplexFloat32();
  // One past the last file index, so it matches no block and the first one used opens its file.
  std::size_t openFile = files_.size();
  Handle file, data;
  for (const Block& block : blocks_) {
    const std::int64_t from = std::max(start, block.sample);
    const std::int64_t to = std::min(end, block.sample + block.length);
    if (from >= to) continue;
    if (block.file != openFile) {
      // The dataset belongs to the old file, so it is released before that file's handle is
      // replaced.
      data.reset();
      file = OpenFile(files_[block.file], false);
      data = OpenDataset(file.get(), "rf_data");
      openFile = block.file;
    }
    for (std::int64_t s = from; s < to; s += kReadRows) {
      const std::int64_t count = std::min(kReadRows, to - s);
      buffer.resize(static_cast<std::size_t>(count) * n);
      Handle space(Check(H5Dget_space(data.get()), "rf_data's space"), H5Sclose);
      // Turns a global sample into a row of the file: for a block at sample 5000 and row 600,
      // sample 5100 is row 700.
      const hsize_t offset[2] = {static_cast<hsize_t>(block.row + (s - block.sample)), 0};
      const hsize_t size[2] = {static_cast<hsize_t>(count), n};
      Check(H5Sselect_hyperslab(space.get(), H5S_SELECT_SET, offset, nullptr, size, nullptr), "selecting rows");
      // Memory is one flat run while the file is rows by subchannels; the element counts match, so
      // subchannel c of row r lands at r * n + c.
      const hsize_t memSize[1] = {static_cast<hsize_t>(count) * n};
      Handle memory(Check(H5Screate_simple(1, memSize, nullptr), "a memory space"), H5Sclose);
      Check(H5Dread(data.get(), complexType.get(), memory.get(), space.get(), H5P_DEFAULT, buffer.data()),
            files_[block.file] + ": reading rf_data");
      // The buffer is reused for the next piece, so `take` must copy what it wants to keep.
      take(s, buffer.data(), count);
    }
  }
}

}  // namespace digitalrf
