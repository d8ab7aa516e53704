/*
 * Writes one file of complex samples as two growing datasets: the rows themselves, and an index
 * that pairs the first sample of each unbroken block with its row. Append gathers rows in memory
 * and passes whole chunks to WriteRows, which stores the data and then the index rows that refer
 * to it. Close writes whatever is left. Opening an existing file restores the row counts and the
 * last sample from these datasets, so appending can go on where it stopped.
 */
#include "rf_file.h"

#include <algorithm>

namespace digitalrf {
namespace {

// Chunk length of the index, which needs a chunked layout because its row count is unlimited.
constexpr std::int64_t kIndexChunkRows = 64;

// A minute of samples a chunk (or the whole file, when smaller).
std::int64_t ChunkRowsFor(const ChannelProperties& p) {
  // At least 1, as HDF5 refuses a chunk of zero rows at very low rates. The cap below is needed
  // because a chunk may not exceed a fixed maximum dimension.
  const std::int64_t minute = std::max<std::int64_t>(1, SecondsToSample(60, p.rate) - SecondsToSample(0, p.rate));
  return std::min(minute, SamplesPerFile(p.rate, p.fileCadenceMs));
}

Handle Space(int rank, const hsize_t* dims, const hsize_t* maxDims) {
  return Handle(Check(H5Screate_simple(rank, dims, maxDims), "a data space"), H5Sclose);
}

std::vector<hsize_t> Dimensions(hid_t dataset) {
  Handle space(Check(H5Dget_space(dataset), "a dataset's space"), H5Sclose);
  const int rank = H5Sget_simple_extent_ndims(space.get());
  // Callers use both dims[0] and dims[1], and the query below fills one entry per dimension, so
  // the rank must be exactly 2.
  if (rank != 2) throw Error("a dataset of rank " + std::to_string(rank) + ", not 2");
  std::vector<hsize_t> dims(2);
  H5Sget_simple_extent_dims(space.get(), dims.data(), nullptr);
  return dims;
}

}  // namespace

RfFile::RfFile(const std::string& path, const ChannelProperties& properties, const RunAttributes& run)
    : properties_(properties), path_(path), chunkRows_(ChunkRowsFor(properties)) {
  file_ = CreateFile(path);
  const hsize_t n = static_cast<hsize_t>(properties.subchannels);
  // Starts with no rows and grows through H5Dset_extent, at most to the sample count of one file.
  const hsize_t dataDims[2] = {0, n};
  const hsize_t dataMax[2] = {static_cast<hsize_t>(SamplesPerFile(properties.rate, properties.fileCadenceMs)), n};
  const hsize_t dataChunk[2] = {static_cast<hsize_t>(chunkRows_), n};
  Handle dataSpace = Space(2, dataDims, dataMax);
  Handle dataPlist(Check(H5Pcreate(H5P_DATASET_CREATE), "a dataset's properties"), H5Pclose);
  Check(H5Pset_chunk(dataPlist.get(), 2, dataChunk), "rf_data's chunks");
  // gzip works on whole chunks, so a chunk written in parts would be compressed again; Append
  // therefore holds rows back until chunks are full.
  if (properties.gzipLevel > 0) Check(H5Pset_deflate(dataPlist.get(), static_cast<unsigned>(properties.gzipLevel)), "gzip");
  Handle complexType = ComplexFloat32();
  data_ = Handle(Check(H5Dcreate2(file_.get(), "rf_data", complexType.get(), dataSpace.get(), H5P_DEFAULT,
                                  dataPlist.get(), H5P_DEFAULT), "creating rf_data"), H5Dclose);
  WritePropertyAttributes(data_.get(), properties);
  WriteInt32Attribute(data_.get(), "sequence_num", run.sequenceNumber);
  WriteUint64Attribute(data_.get(), "init_utc_timestamp", run.initUtcTimestamp);
  WriteUint64Attribute(data_.get(), "computer_time", run.computerTime);
  WriteStringAttribute(data_.get(), "uuid_str", run.uuid);

  const hsize_t indexDims[2] = {0, 2};
  const hsize_t indexMax[2] = {H5S_UNLIMITED, 2};
  const hsize_t indexChunk[2] = {kIndexChunkRows, 2};
  Handle indexSpace = Space(2, indexDims, indexMax);
  Handle indexPlist(Check(H5Pcreate(H5P_DATASET_CREATE), "a dataset's properties"), H5Pclose);
  Check(H5Pset_chunk(indexPlist.get(), 2, indexChunk), "rf_data_index's chunks");
  index_ = Handle(Check(H5Dcreate2(file_.get(), "rf_data_index", H5T_STD_U64LE, indexSpace.get(), H5P_DEFAULT,
                                   indexPlist.get(), H5P_DEFAULT), "creating rf_data_index"), H5Dclose);
}

RfFile::RfFile(const std::string& path, const ChannelProperties& properties)
    : properties_(properties), path_(path), chunkRows_(ChunkRowsFor(properties)) {
  file_ = OpenFile(path, true);
  try {
    data_ = OpenDataset(file_.get(), "rf_data");
    index_ = OpenDataset(file_.get(), "rf_data_index");
    const auto dataDims = Dimensions(data_.get());
    const auto indexDims = Dimensions(index_.get());
    if (dataDims[1] != static_cast<hsize_t>(properties.subchannels) || indexDims[1] != 2)
      throw Error("its shape does not fit the channel");
    writtenRows_ = static_cast<std::int64_t>(dataDims[0]);
    writtenIndexRows_ = static_cast<std::int64_t>(indexDims[0]);
    if (writtenIndexRows_ > 0) {
      std::vector<std::uint64_t> index(static_cast<std::size_t>(writtenIndexRows_) * 2);
      Check(H5Dread(index_.get(), H5T_NATIVE_UINT64, H5S_ALL, H5S_ALL, H5P_DEFAULT, index.data()), "reading rf_data_index");
      const std::uint64_t lastBlockSample = index[index.size() - 2];
      const std::uint64_t lastBlockRow = index[index.size() - 1];
      // Also keeps the unsigned subtraction below from wrapping around.
      if (lastBlockRow >= static_cast<std::uint64_t>(writtenRows_)) throw Error("its index points past its data");
      // The last block runs to the end of the data: if it starts at sample 1000 in row 40 and 100
      // rows are stored, the last sample is 1000 + 60 - 1 = 1059.
      lastSample_ = static_cast<std::int64_t>(lastBlockSample + (static_cast<std::uint64_t>(writtenRows_) - lastBlockRow)) - 1;
    } else if (writtenRows_ > 0) {
      // Without an index row there is no telling which samples the rows hold.
      throw Error("it holds data without an index");
    }
  } catch (const Error& e) {
    throw Error(path + ": " + e.what());
  }
}

RfFile::~RfFile() {
  try {
    Close();
  } catch (const Error&) {
    // A destructor cannot report; Close() called by the owner does.
  }
}

// Samples must come in rising order; gaps are allowed, overlaps throw. rows holds count rows with
// one value per subchannel each.
void RfFile::Append(std::int64_t sample, const std::complex<float>* rows, std::int64_t count) {
  if (count <= 0) return;
  if (sample <= lastSample_) throw Error(path_ + ": sample " + std::to_string(sample) + " is not after the file's last");
  const std::int64_t gathered = static_cast<std::int64_t>(pending_.size()) / properties_.subchannels;
  // Only the start of a block gets an index row. Samples 100 to 149 followed by sample 200 in an
  // empty file give (100, 0) and (200, 50).
  if (lastSample_ < 0 || sample != lastSample_ + 1)
    pendingIndex_.emplace_back(static_cast<std::uint64_t>(sample), static_cast<std::uint64_t>(writtenRows_ + gathered));
  pending_.insert(pending_.end(), rows, rows + count * properties_.subchannels);
  lastSample_ = sample + count - 1;
  std::int64_t total = writtenRows_ + gathered + count;
  // The next chunk edge after the stored rows, which may lie inside a chunk after a reopen. With
  // chunks of 100, 130 rows stored and a total of 430, the edge is 200, so 270 rows are written up
  // to row 400 and 30 stay pending.
  const std::int64_t boundary = (writtenRows_ / chunkRows_ + 1) * chunkRows_;
  if (total >= boundary) WriteRows((total / chunkRows_) * chunkRows_ - writtenRows_);
}

void RfFile::WriteRows(std::int64_t rows) {
  if (rows <= 0) return;
  const hsize_t n = static_cast<hsize_t>(properties_.subchannels);
  const hsize_t newDims[2] = {static_cast<hsize_t>(writtenRows_ + rows), n};
  // The dataset grows before its space is fetched, or the selection would lie outside the extent.
  Check(H5Dset_extent(data_.get(), newDims), path_ + ": growing rf_data");
  Handle fileSpace(Check(H5Dget_space(data_.get()), "rf_data's space"), H5Sclose);
  const hsize_t start[2] = {static_cast<hsize_t>(writtenRows_), 0};
  const hsize_t count[2] = {static_cast<hsize_t>(rows), n};
  Check(H5Sselect_hyperslab(fileSpace.get(), H5S_SELECT_SET, start, nullptr, count, nullptr), "selecting rows");
  Handle memSpace = Space(2, count, nullptr);
  Handle complexType = ComplexFloat32();
  // The memory space covers only the first rows of pending_; any surplus stays there for a later
  // call.
  Check(H5Dwrite(data_.get(), complexType.get(), memSpace.get(), fileSpace.get(), H5P_DEFAULT, pending_.data()),
        path_ + ": writing rf_data");
  pending_.erase(pending_.begin(), pending_.begin() + rows * properties_.subchannels);
  writtenRows_ += rows;
  // Index rows follow their data, so a stored index does not point past it, which reopening would
  // reject.
  WriteIndexRows(writtenRows_);
}

void RfFile::WriteIndexRows(std::int64_t upToRow) {
  // Entries are in rising row order, so the scan can stop at the first one whose row is not stored
  // yet.
  std::size_t ready = 0;
  while (ready < pendingIndex_.size() && pendingIndex_[ready].second < static_cast<std::uint64_t>(upToRow)) ++ready;
  if (ready == 0) return;
  std::vector<std::uint64_t> values;
  for (std::size_t i = 0; i < ready; ++i) {
    values.push_back(pendingIndex_[i].first);
    values.push_back(pendingIndex_[i].second);
  }
  const hsize_t newDims[2] = {static_cast<hsize_t>(writtenIndexRows_) + ready, 2};
  Check(H5Dset_extent(index_.get(), newDims), path_ + ": growing rf_data_index");
  Handle fileSpace(Check(H5Dget_space(index_.get()), "rf_data_index's space"), H5Sclose);
  const hsize_t start[2] = {static_cast<hsize_t>(writtenIndexRows_), 0};
  const hsize_t count[2] = {ready, 2};
  Check(H5Sselect_hyperslab(fileSpace.get(), H5S_SELECT_SET, start, nullptr, count, nullptr), "selecting index rows");
  Handle memSpace = Space(2, count, nullptr);
  Check(H5Dwrite(index_.get(), H5T_NATIVE_UINT64, memSpace.get(), fileSpace.get(), H5P_DEFAULT, values.data()),
        path_ + ": writing rf_data_index");
  // Dropped only after the write succeeded, together with the count that places the next index
  // rows.
  pendingIndex_.erase(pendingIndex_.begin(), pendingIndex_.begin() + static_cast<std::ptrdiff_t>(ready));
  writtenIndexRows_ += static_cast<std::int64_t>(ready);
}

void RfFile::Close() {
  // A second call does nothing, so the destructor may follow an explicit Close().
  if (!file_.valid()) return;
  try {
    WriteRows(static_cast<std::int64_t>(pending_.size()) / properties_.subchannels);
  } catch (...) {
    // Letting go of all three handles makes file_ invalid, so the destructor's Close() returns at
    // once and does not repeat the failed write.
    data_.reset();
    index_.reset();
    file_.reset();
    throw;
  }
  // Datasets go first, because HDF5 holds the file open while they are, and file_.close() could
  // not report the final write.
  data_.close(path_ + ": closing rf_data");
  index_.close(path_ + ": closing rf_data_index");
  file_.close(path_ + ": closing");
}

}  // namespace digitalrf
