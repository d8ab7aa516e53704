#include "peak_tracker.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <deque>
#include <vector>

#include "display_index.h"
#include "peak.h"

namespace analysis {
namespace {

constexpr double kDecibelsPerBel = 10.0;
// [dB over the floor] A followed carrier's fit is a measurement while it stands this far above
// the floor; below, a weak carrier has sunk into the noise for the tick (a 10 dB carrier shows
// about 11.6 dB and falls under 6 dB in about one tick of 200).
constexpr double kHoldSnr = 6.0;
// [dB] A carrier that was lost and is found again at its place is followed on once its fit
// stands this far above the floor (noise near a place rarely does).
constexpr double kConfirmSnr = 9.0;
// [dB] A strongest bin whose fit stands this far above the floor is a carrier at the first
// look: noise across the display reaches it in far under one tick of 10^6.
constexpr double kSureSnr = 15.0;
// The followed carrier's level [dB over the floor] averaged over a quarter window of fresh
// samples: it stays trusted while the average holds kHoldMean, and a carrier found again at
// its place is trusted once the average is back at kConfirmMean. A weak carrier dips for a
// tick and noise near its place rises for a tick; neither moves the average far, a fade does.
constexpr double kLevelWindows = 0.25;
constexpr double kHoldMean = 8;
constexpr double kConfirmMean = 9.0;
// Candidates elsewhere come from the displayed spectrum's log power averaged over half a
// window of fresh samples (and over three ticks at least, where a tick brings half a window):
// a weak carrier is taken there once the average stands kAcquireMean over the floor. Noise
// stands that high in one window now and then, in the average of several seldom.
constexpr double kAcquireWindows = 0.5;
constexpr double kAverageTicks = 3.0;
constexpr int kAcquireLooks = 2;
constexpr double kAcquireMean = 9.5;
constexpr double kAcquireAge = 0.5;  // [windows]
// A carrier that came into the window lately shows in the transform of the newest samples
// alone (CarrierSearch) well before the averaged spectrum can. Near the place of the last
// carrier that held for a whole window it is taken once that statistic reaches kNearDetect
// (noise alone reaches it in about one look of 400 there). Anywhere on the display it is
// taken once it reaches kFarDetect (about one look of 350 over the display's 205 bins) while
// that place shows under kNearAbsent over the same samples (else the carrier there has only
// dipped, and noise elsewhere would be taken for it), and when the exact fit lands within
// kFarLandBins of it. At the narrow scan widths a noise patch stays for many ticks, so for a
// window after it was found a carrier has to keep kYoungKeep of the statistic it was found
// with over the samples since: a carrier's grows as it fills the window, noise's falls as
// fresh samples come in. The searches run again once kSearchStep fresh samples have come in.
constexpr double kNearDetect = 9.0;
constexpr double kFarDetect = 14.0;
constexpr double kNearAbsent = 4.0;
constexpr double kYoungKeep = 0.85;
constexpr double kFarLandBins = 0.75;
// A strongest place on the display that reaches only kCandidateDetect (noise does in about one
// look of 20) is a candidate: once kVerifyWindows of fresh samples have come in (a tick at
// 80 Hz) it is looked at again as a place is after a fade, and taken when it reaches
// kNearDetect there; after kCandidateWindows it is given up.
constexpr double kCandidateDetect = 10.0;
constexpr double kVerifyWindows = 0.45;
constexpr double kCandidateWindows = 1.0;
// The fresh samples alone must also show it at kFreshDetect (noise does in one look of 150).
constexpr double kFreshDetect = 5.0;
constexpr double kSearchStep = kBins / 16.0;  // [sample]
// [windows] How long a stronger carrier elsewhere must stand kReacquireRise above a followed
// one that holds.
constexpr double kRivalWindows = 1.0;
// [bin] How far the fit of a trusted carrier may land from where it was: noise moves a weak
// carrier's fit by about 0.1 bin from tick to tick, and a carrier far less than half a bin.
constexpr double kMotionBins = 0.5;
constexpr double kAnchorWindows = 1.0;
constexpr double kWeakMotionBins = 0.5;
// The bend: a carrier whose frequency bends within the window (a Doppler swing) has its
// transform's maximum not at the frequency of the window's centre but c·K(b)·f'' above it,
// c = (3N² - 7) / 120 samples², f'' the frequency's second derivative there and K(b) < 1 a
// factor for a carrier that also chirps by b bins a window (the maximum of a chirp under a
// cubic phase term; computed numerically, exact to 1e-5, 0.25 bin a window apart).
constexpr double kBend = (3.0 * kBins * kBins - 7.0) / 120.0;
constexpr double kBendStep = 0.25;  // [bin a window]
constexpr std::array<double, 17> kBendFactor = {
    1.00000, 0.99902, 0.99605, 0.99103, 0.98381, 0.97421, 0.96196, 0.94667, 0.92786,
    0.90483, 0.87663, 0.84195, 0.79890, 0.74465, 0.67487, 0.58249, 0.45519};
// f'' comes from a cubic fitted to the followed carrier's last rows, at the row: over half a
// window of fresh samples (five rows at least), which keeps the fit's own bend from the swing's
// change under 1e-4 bin for the demo's swing at every scan width. So short a fit is noisy
// (up to about 3 times a row's scatter in the bend at the narrow scan widths): the bend is
// taken off only where it stands kBendSignificance times above what the rows' scatter would
// give it, which leaves steady tones as they are.
constexpr double kBendWindows = 0.5;
constexpr int kBendFewestRows = 5;
constexpr double kBendSignificance = 4.0;
// [dB] Below this a row's scatter is far above any bend the scan widths see, and the tracks of
// weak carriers scatter more than the bound says: no bend is taken off.
constexpr double kBendSnr = 30.0;

// How much of each tick's step goes into the drift the next tick's place is predicted with.
constexpr double kDriftWeight = 0.5;

}  // namespace

PeakEstimate PeakTracker::Measure(const BinLevels& levels, const SampleBlock& block,
                                  double CentreFreq, double SampleRate) {
  // The share of the window that is new since the last tick.
  const double share =
      SampleRate > 0.0 ? std::min(1.0, SampleRate * tickSeconds_ / kBins) : 1.0;
  const PeakSearch strongest = StrongestDisplayed(levels);
  const double binHz = SampleRate / kBins;
  // The followed carrier's place on the display; one off the display is searched for anew.
  const double at = carrier_ && SampleRate > 0.0
                        ? kCentreIndex + (*carrier_ - CentreFreq) * kBins / SampleRate
                        : -1.0;
  const bool following =
      carrier_ && carrierRate_ == SampleRate && at >= 0.0 && at <= kDisplayBins - 1;
  if (!following) {
    young_ = kBins;
    youngAge_ = kBins;
    home_.reset();
    carrier_.reset();
    confirmed_ = false;
    level_ = 0.0;
    anchor_.reset();
    drift_ = 0.0;
    times_.clear();
    history_.clear();
  }

  PeakEstimate held;
  bool holds = false;
  if (following) {
    // Where a trusted carrier should be by now, moving on as it moved over the last ticks.
    const double predicted = *carrier_ + (confirmed_ && level_ >= kSureSnr ? drift_ : 0.0);
    held = MeasurePeakFrom(levels, block, predicted, CentreFreq, SampleRate);
    held.Tracked = true;
    // A carrier found lately in the newest samples alone is read over those until the window
    // is full of it: over the whole window its level rises only as the square of its share.
    // For a window after it was found so it also has to keep most of the statistic it was
    // found with.
    double level = held.Snr;
    bool keeps = true;
    if (youngAge_ < kBins) {
      youngAge_ += SampleRate * tickSeconds_;
      const int length = static_cast<int>(std::min<double>(kBins, std::lround(young_ + youngAge_)));
      const double power = RecentPower(block, (held.PeakFreq - CentreFreq) / binHz, length,
                                       SampleNoise(held.NoiseLevel));
      keeps = power >= kYoungKeep * youngPower_;
      if (length < kBins)
        level = RecentLevel(block, (held.PeakFreq - CentreFreq) / binHz, length,
                            SampleNoise(held.NoiseLevel));
    }
    // A trusted carrier lands near there; one that was lost may be found again anywhere within
    // the fit's reach.
    // A weak carrier also stays near where it has been over the last window: noise beside its
    // place would otherwise draw a fading one off, a little every tick.
    const bool weak = level_ < kSureSnr;
    const bool consistent =
        level >= kHoldSnr && keeps &&
        (!confirmed_ || (std::abs(held.PeakFreq - predicted) <= kMotionBins * binHz &&
                         (!weak || !anchor_ || std::abs(held.PeakFreq - *anchor_) <= kWeakMotionBins * binHz)));
    const bool moved = !consistent && Moved(held, binHz, share);
    Follow(held, level, consistent || moved, share);
    holds = (consistent || moved) && confirmed_;
    held.Measured = holds;
    // A carrier that has held for a window since it was found is looked for at its place
    // when it is lost; noise taken for a carrier seldom lasts so long.
    if (holds && youngAge_ >= kBins && anchor_) home_ = anchor_;
    held.Tracked = !moved;
    Unbend(held, block, holds && !moved, SampleRate);
  }

  PeakEstimate found;
  bool fitted = false;
  auto fitAt = [&](int index) {
    found = MeasurePeakAt(levels, block, index, CentreFreq, SampleRate);
    fitted = true;
  };
  const bool away = !following || std::abs(strongest.PeakIndex - at) > kTrackReach;
  bool take = false;
  int length = kBins;  // [sample] the newest samples a taken carrier was found in
  double power = 0.0;  // the statistic it was found with
  if (holds) {
    // While the followed carrier holds, only a clearly stronger one elsewhere, in place for a
    // whole window of fresh samples, is taken instead.
    averagedLooks_ = 0;
    candidate_.reset();
    searchFresh_ = kSearchStep;
    const bool rises =
        away && strongest.PeakLevel * kDecibelsPerBel - held.NoiseLevel >=
                    level_ + kReacquireRise * kDecibelsPerBel;
    if (!rises) {
      rival_.reset();
    } else {
      const bool same = rival_ && std::abs(*rival_ - strongest.PeakIndex) <= kTrackReach;
      rivalAge_ = same ? rivalAge_ + share : share;
      rival_ = strongest.PeakIndex;
      if (rivalAge_ >= kRivalWindows) {
        fitAt(strongest.PeakIndex);
        take = found.Snr >= level_ + kReacquireRise * kDecibelsPerBel;
      }
    }
    if (!take) return held;
  } else {
    rival_.reset();
    if (!following) fitAt(strongest.PeakIndex);
    const double floor = following ? held.NoiseLevel : found.NoiseLevel;
    if (away && strongest.PeakLevel * kDecibelsPerBel - floor >= kSureSnr - 2.0) {
      if (!fitted || found.PeakIndex != strongest.PeakIndex) fitAt(strongest.PeakIndex);
      take = found.Snr >= kSureSnr;
    }
    // A candidate: the strongest bin of the spectrum averaged over the fresh samples since the
    // followed carrier stopped holding (half a window at most), its own place left out. Noise
    // stands out in one window, rarely in the average of several; a carrier stays. Averaged only
    // here: while a carrier holds, the levels of every bin are not needed.
    const double weight =
        averagedLooks_ == 0 ? 1.0 : std::min(1.0 / kAverageTicks, share / kAcquireWindows);
    averagedAge_ = averagedLooks_ == 0 ? share : averagedAge_ + share;
    // Display index d shows bin d + 154 up to the centre, d - 102 from there on.
    constexpr int kFirstBin = kBins - kCentreIndex;
    for (int d = 0; d < kCentreIndex; ++d)
      averaged_[d] += weight * (std::max(levels[d + kFirstBin], kFloorLevel) - averaged_[d]);
    for (int d = kCentreIndex; d < kDisplayBins; ++d)
      averaged_[d] += weight * (std::max(levels[d - kCentreIndex], kFloorLevel) - averaged_[d]);
    ++averagedLooks_;
    const int skipFrom = following ? static_cast<int>(std::ceil(at - kTrackReach)) : kDisplayBins;
    const int skipTo = following ? static_cast<int>(std::floor(at + kTrackReach)) : kDisplayBins;
    int best = -1;
    double bestValue = kFloorLevel - 1.0;
    for (int d = 0; d < kDisplayBins; ++d) {
      if (d == skipFrom) d = skipTo + 1;
      if (d >= kDisplayBins) break;
      if (averaged_[d] > bestValue) {
        bestValue = averaged_[d];
        best = d;
      }
    }
    const double bestLevel = best >= 0 ? kDecibelsPerBel * averaged_[best] - floor : -1e9;
    if (!take && best >= 0 && averagedLooks_ >= kAcquireLooks &&
        averagedAge_ >= kAcquireAge && bestLevel >= kAcquireMean) {
      if (!fitted || std::abs(found.PeakIndex - best) > 1) fitAt(best);
      take = found.Snr >= kConfirmSnr && std::abs(found.PeakIndex - best) <= kTrackReach;
    }
    // A carrier that came into the window lately: first near where the last one that held
    // was, then anywhere; looked for again once a few fresh samples have come in (at the
    // narrow scan widths a tick brings only a few, and the statistics barely move).
    searchFresh_ += SampleRate * tickSeconds_;
    candidateFresh_ += SampleRate * tickSeconds_;
    if (!take && searchFresh_ >= kSearchStep) {
      searchFresh_ = 0.0;
      const double noise = SampleNoise(floor);
      NearHit near;
      if (following && home_) {
        const double place = *home_;
        near = search_.Near(block, (place - CentreFreq) / binHz, noise);
        if (near.Power >= kNearDetect) {
          found = MeasurePeakFrom(levels, block, CentreFreq + near.Bin * binHz, CentreFreq,
                                  SampleRate);
          fitted = true;
          take = std::abs(found.PeakFreq - place) <= kWeakMotionBins * binHz;
          length = near.Length;
          power = near.Power;
        }
      }
      // A candidate seen earlier, looked at again once fresh samples have come in.
      if (!take && candidate_) {
        if (candidateFresh_ >= kVerifyWindows * kBins) {
          const NearHit again = search_.Near(block, (*candidate_ - CentreFreq) / binHz, noise);
          // The fresh samples alone must show it too: the older ones may hold the noise that
          // made the candidate.
          const int fresh = static_cast<int>(std::min<double>(kBins, candidateFresh_));
          if (again.Power >= kNearDetect &&
              RecentPower(block, again.Bin, fresh, noise) >= kFreshDetect) {
            found = MeasurePeakFrom(levels, block, CentreFreq + again.Bin * binHz, CentreFreq,
                                    SampleRate);
            fitted = true;
            take = std::abs(found.PeakFreq - *candidate_) <= kFarLandBins * binHz;
            length = again.Length;
            power = again.Power;
          }
        }
        if (!take && candidateFresh_ >= kCandidateWindows * kBins) candidate_.reset();
      }
      // Where the lost carrier still shows over every length the display is searched over,
      // nothing found there could be taken or become a candidate.
      const bool dipped = std::all_of(kFarLengths.begin(), kFarLengths.end(),
                                      [&](int l) { return near.At(l) >= kNearAbsent; });
      if (!take && !dipped) {
        const SearchHit far = search_.Far(block, noise, kCandidateDetect);
        // Not while the carrier lost lately still shows at its place over the same samples
        // (it has dipped, not gone): noise elsewhere would be taken for it.
        if (far.Power >= kFarDetect && !(near.At(far.Length) >= kNearAbsent)) {
          const double there = CentreFreq + far.Bin * binHz;
          found = MeasurePeakFrom(levels, block, there, CentreFreq, SampleRate);
          fitted = true;
          take = std::abs(found.PeakFreq - there) <= kFarLandBins * binHz;
          length = far.Length;
          power = far.Power;
        } else if (far.Power >= kCandidateDetect && !(near.At(far.Length) >= kNearAbsent) &&
                   !(candidate_ && std::abs(*candidate_ - CentreFreq - far.Bin * binHz) <=
                                       kFarLandBins * binHz)) {
          candidate_ = CentreFreq + far.Bin * binHz;
          candidateFresh_ = 0.0;
        }
      }
    }
  }
  if (!take) {
    if (following) return held;
    if (!fitted) fitAt(strongest.PeakIndex);
    found.Measured = false;
    return found;
  }
  candidate_.reset();
  carrier_ = found.PeakFreq;
  carrierRate_ = SampleRate;
  confirmed_ = true;
  young_ = length;
  youngAge_ = power > 0.0 ? 0.0 : kBins;
  youngPower_ = power;
  level_ = length < kBins ? RecentLevel(block, (found.PeakFreq - CentreFreq) / binHz, length,
                                        SampleNoise(found.NoiseLevel))
                          : found.Snr;
  anchor_ = found.PeakFreq;
  drift_ = 0.0;
  found.Tracked = false;
  found.Measured = true;
  times_.clear();
  history_.clear();
  return found;
}

namespace {

// The weights that give, from values at the points x, the slope and the second derivative at
// x = 0 of the cubic fitted to them by least squares; false when the points do not fix a cubic.
bool CubicWeights(const std::vector<double>& x, std::vector<double>& slope,
                  std::vector<double>& curvature) {
  constexpr int kTerms = 4;
  // [normal equations | identity], inverted by Gauss-Jordan.
  std::array<std::array<double, 2 * kTerms>, kTerms> m{};
  for (const double xj : x) {
    const std::array<double, kTerms> p{1.0, xj, xj * xj, xj * xj * xj};
    for (int r = 0; r < kTerms; ++r)
      for (int c = 0; c < kTerms; ++c) m[r][c] += p[r] * p[c];
  }
  for (int r = 0; r < kTerms; ++r) m[r][kTerms + r] = 1.0;
  for (int c = 0; c < kTerms; ++c) {
    int pivot = c;
    for (int r = c + 1; r < kTerms; ++r)
      if (std::abs(m[r][c]) > std::abs(m[pivot][c])) pivot = r;
    std::swap(m[c], m[pivot]);
    if (!(std::abs(m[c][c]) > 1e-12)) return false;
    const double d = m[c][c];
    for (double& v : m[c]) v /= d;
    for (int r = 0; r < kTerms; ++r) {
      if (r == c) continue;
      const double f = m[r][c];
      for (int k = 0; k < 2 * kTerms; ++k) m[r][k] -= f * m[c][k];
    }
  }
  slope.assign(x.size(), 0.0);
  curvature.assign(x.size(), 0.0);
  for (std::size_t j = 0; j < x.size(); ++j) {
    const std::array<double, kTerms> p{1.0, x[j], x[j] * x[j], x[j] * x[j] * x[j]};
    for (int k = 0; k < kTerms; ++k) {
      slope[j] += m[1][kTerms + k] * p[k];
      curvature[j] += 2.0 * m[2][kTerms + k] * p[k];
    }
  }
  return true;
}

// How many samples the ring moved between two ticks' blocks: the shift nearest to `expected`
// that lines the older block's newest samples (`oldRe`, `oldIm`, newest last) up with the newer
// block's. The live rings and a recording move by whatever came in, not by exactly a tick's
// worth.
std::optional<int> BlockShift(const std::array<double, kShiftChecked>& oldRe,
                              const std::array<double, kShiftChecked>& oldIm,
                              const SampleBlock& now, int expected) {
  constexpr int kLast = kBins - kShiftChecked;
  auto lines = [&](int shift) {
    for (int k = 0; k < kShiftChecked; ++k) {
      const int n = kBins - kShiftChecked + k - shift;
      if (oldRe[k] != now.Re[n] || oldIm[k] != now.Im[n]) return false;
    }
    return true;
  };
  expected = std::clamp(expected, 0, kLast);
  for (int d = 0; d <= kLast; ++d) {
    if (expected - d >= 0 && lines(expected - d)) return expected - d;
    if (d > 0 && expected + d <= kLast && lines(expected + d)) return expected + d;
    if (expected - d < 0 && expected + d > kLast) break;
  }
  return std::nullopt;
}

double BendFactor(double chirp) {
  const double x = std::abs(chirp) / kBendStep;
  const int k = std::min(static_cast<int>(x), static_cast<int>(kBendFactor.size()) - 2);
  return kBendFactor[k] + (x - k) * (kBendFactor[k + 1] - kBendFactor[k]);
}

// A row's scatter [bin] at the bound for a tone `snr` dB over the floor (a median, 1.6 dB under
// the noise's mean power in a bin), through the Hann window's noise bandwidth.
double RowScatter(double snr) {
  const double binSnr = std::pow(10.0, (snr - 1.6) / 10.0);
  const double sampleSnr = binSnr * 1.5 / kBins;
  const double n = kBins;
  return std::sqrt(6.0 / (sampleSnr * n * (n * n - 1.0))) * n / (2.0 * std::numbers::pi);
}

}  // namespace

void PeakTracker::Unbend(PeakEstimate& e, const SampleBlock& block, bool followed,
                         double SampleRate) {
  // The window's place in the stream [sample], from how far the ring moved since the last tick.
  const double perTick = SampleRate * tickSeconds_;  // [sample]
  const bool wanted = followed && e.Snr >= kBendSnr;
  const std::optional<int> shift =
      wanted && lastBlock_
          ? BlockShift(lastRe_, lastIm_, block, static_cast<int>(std::lround(perTick)))
          : std::nullopt;
  std::copy(block.Re.end() - kShiftChecked, block.Re.end(), lastRe_.begin());
  std::copy(block.Im.end() - kShiftChecked, block.Im.end(), lastIm_.begin());
  lastBlock_ = true;
  if (!wanted || !shift || (*shift == 0 && !times_.empty())) {
    times_.clear();
    history_.clear();
    if (!wanted) return;
  }
  sampleTime_ += shift.value_or(0);
  const double binHz = SampleRate / kBins;
  times_.push_back(sampleTime_);
  history_.push_back(e.PeakFreq);
  // Half a window of fresh samples back, and five rows at least.
  const double reach = std::max(kBendWindows * kBins, (kBendFewestRows - 1) * perTick);
  while (times_.size() > 1 && times_.back() - times_[1] >= reach) {
    times_.pop_front();
    history_.pop_front();
  }
  if (!(times_.back() - times_.front() >= reach) ||
      static_cast<int>(times_.size()) < kBendFewestRows)
    return;
  // The rows' times in ticks before the last; the fit's weights are kept while they repeat
  // (a steady stream moves the same number of samples every tick).
  fitTimes_.resize(times_.size());
  for (std::size_t j = 0; j < times_.size(); ++j) fitTimes_[j] = (times_[j] - times_.back()) / perTick;
  if (fitTimes_ != weightTimes_) {
    weightTimes_ = fitTimes_;
    weightsValid_ = CubicWeights(weightTimes_, slopeWeights_, curvatureWeights_);
    double sum2 = 0.0;
    for (const double w : curvatureWeights_) sum2 += w * w;
    curvatureScatter_ = std::sqrt(sum2);
  }
  if (!weightsValid_) return;
  double slope = 0.0, curvature = 0.0;  // [Hz a tick, Hz a tick²]
  for (std::size_t j = 0; j < history_.size(); ++j) {
    slope += slopeWeights_[j] * history_[j];
    curvature += curvatureWeights_[j] * history_[j];
  }
  const double scatter = curvatureScatter_;  // [1 a tick²]
  const double chirp = slope / perTick / binHz * kBins;  // [bin a window]
  if (!(std::abs(chirp) <= kBendStep * (kBendFactor.size() - 1))) return;
  const double toBend = kBend * BendFactor(chirp) / (perTick * perTick);
  const double bend = toBend * curvature / binHz;  // [bin]
  // What the rows' own scatter would give (as if independent, which overstates it: windows
  // that share samples scatter together).
  const double noise = toBend * scatter * RowScatter(e.Snr);  // [bin]
  if (!(std::abs(bend) > kBendSignificance * noise)) return;
  e.PeakFreq -= bend * binHz;
  e.Offset -= bend;
}

bool PeakTracker::Moved(const PeakEstimate& e, double binHz, double share) {
  // Only a strong carrier: noise beside a weak one stands in one place as long at the narrow
  // scan widths, and a weak carrier that moved is found again from the whole display.
  if (!(e.Snr >= kSureSnr)) {
    movedTo_.reset();
    return false;
  }
  if (movedTo_ && std::abs(e.PeakFreq - *movedTo_) <= kMotionBins * binHz) {
    movedAge_ += share;
    ++movedLooks_;
  } else {
    movedAge_ = share;
    movedLooks_ = 1;
  }
  movedTo_ = e.PeakFreq;
  if (movedAge_ < kAcquireWindows || movedLooks_ < kAcquireLooks) return false;
  // Found there for long enough: the carrier has stepped, and is followed from there.
  carrier_ = e.PeakFreq;
  drift_ = 0.0;
  movedTo_.reset();
  return true;
}

void PeakTracker::Follow(const PeakEstimate& e, double level, bool consistent, double share) {
  // The carrier's level over the last quarter window: a weak carrier dips for a tick, noise
  // near its place rises for a tick; neither moves the average far.
  const double weight = std::min(1.0, share / kLevelWindows);
  level_ += weight * (std::max(level, 0.0) - level_);
  if (level_ < kHoldMean) confirmed_ = false;
  if (!consistent) return;
  movedTo_.reset();
  if (confirmed_) drift_ += kDriftWeight * (e.PeakFreq - *carrier_ - drift_);
  if (confirmed_ || e.Snr >= kConfirmSnr) carrier_ = e.PeakFreq;
  if (confirmed_) {
    const double w = std::min(1.0, share / kAnchorWindows);
    anchor_ = anchor_ ? *anchor_ + w * (e.PeakFreq - *anchor_) : e.PeakFreq;
  }
  if (level_ >= kConfirmMean) confirmed_ = true;
}

}  // namespace analysis
