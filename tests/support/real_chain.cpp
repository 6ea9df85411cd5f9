/*
 * Builds test audio, sends it through a simulated call and records what was played when. The item
 * makers return mono samples scaled to a chosen peak, and concatenate joins them and notes where
 * each one lies. runChain then works in passes: it encodes the whole signal, draws a delay and a
 * loss flag for each packet from the seed, and steps a receiver through 20 ms ticks. Timestamps
 * count ms from the first sent sample, so timestamp, frame index and sample position convert by
 * plain division.
 */
#include "real_chain.hpp"

#include <opus/opus.h>
#include <sndfile.h>
#include <speex/speex_jitter.h>
#include <speex/speex_resampler.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <numbers>
#include <random>
#include <stdexcept>

namespace velmark::testing {
namespace {

constexpr int kFrameMs = 20;

// Sentences of a few seconds each, with voiced and unvoiced sounds and pauses.
const char* const kSentences[] = {
    "The quick brown fox jumps over the lazy dog, then rests a while in the sun.",
    "Please call Stella. Ask her to bring these things with her from the store.",
    "A rainbow is a division of white light into many beautiful colours.",
    "Six spoons of fresh snow peas, five thick slabs of blue cheese, and maybe a snack.",
    "We also need a small plastic snake and a big toy frog for the kids.",
    "She can scoop these things into three red bags, and we will go meet her.",
    "The birch canoe slid on the smooth planks. Glue the sheet to the dark blue background.",
    "It is easy to tell the depth of a well. These days a chicken leg is a rare dish.",
    "Rice is often served in round bowls. The juice of lemons makes fine punch.",
    "The box was thrown beside the parked truck. The hogs were fed chopped corn and garbage.",
    "Four hours of steady work faced us. A large size in stockings is hard to sell.",
    "The boy was there when the sun rose. A rod is used to catch pink salmon.",
};

std::vector<double> scaledToPeak(std::vector<double> samples, double peak) {
  double largest = 0;
  for (const double s : samples) largest = std::max(largest, std::fabs(s));
  if (largest > 0) {
    for (double& s : samples) s *= peak / largest;
  }
  return samples;
}

// The buffer has room for every channel, so the read stays in bounds before the mono check. The
// file is closed ahead of that check, which keeps the throw from leaking the handle.
std::vector<double> readWav(const std::filesystem::path& path, int& rate) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.string().c_str(), SFM_READ, &info);
  if (file == nullptr) throw std::runtime_error("cannot read " + path.string() + ": " + sf_strerror(nullptr));
  std::vector<double> samples(static_cast<std::size_t>(info.frames * info.channels));
  const sf_count_t read = sf_readf_double(file, samples.data(), info.frames);
  sf_close(file);
  if (read != info.frames || info.channels != 1) throw std::runtime_error("cannot read " + path.string() + " as mono");
  rate = info.samplerate;
  return samples;
}

// `samples` at `from` Hz resampled to `to` Hz by speexdsp's resampler, its delay
// taken out.
std::vector<double> resampled(const std::vector<double>& samples, int from, std::uint32_t to) {
  int error = 0;
  const std::unique_ptr<SpeexResamplerState, void (*)(SpeexResamplerState*)> resampler(
      speex_resampler_init(1, static_cast<spx_uint32_t>(from), to, 8, &error), speex_resampler_destroy);
  if (resampler == nullptr) throw std::runtime_error("cannot make a resampler");
  const auto latency = static_cast<std::size_t>(speex_resampler_get_input_latency(resampler.get()));
  std::vector<float> in(samples.begin(), samples.end());
  // Zeros after the signal push its last samples through the filter, which would otherwise hold
  // them back.
  in.resize(in.size() + 2 * latency, 0.0f);
  std::vector<float> out(static_cast<std::size_t>(static_cast<double>(in.size()) * to / from) + 16);
  auto inLength = static_cast<spx_uint32_t>(in.size());
  auto outLength = static_cast<spx_uint32_t>(out.size());
  speex_resampler_process_float(resampler.get(), 0, in.data(), &inLength, out.data(), &outLength);
  const auto skip = static_cast<std::size_t>(speex_resampler_get_output_latency(resampler.get()));
  const auto wanted = static_cast<std::size_t>(static_cast<double>(samples.size()) * to / from);
  std::vector<double> result;
  for (std::size_t i = skip; i < outLength && result.size() < wanted; ++i) result.push_back(out[i]);
  return result;
}

// Leading and trailing silence cut to `keepMs`.
std::vector<double> trimmed(const std::vector<double>& samples, std::uint32_t rate, double keepMs) {
  const auto loud = [](double s) { return std::fabs(s) > 0.01; };
  const auto first = std::find_if(samples.begin(), samples.end(), loud);
  if (first == samples.end()) return samples;
  // base() of the reverse iterator points one past the last loud sample, so `last` and `to` are
  // exclusive ends. With 40 ms kept at 16000 Hz, up to 640 samples stay on either side, fewer
  // where the signal begins or ends sooner.
  const auto last = std::find_if(samples.rbegin(), samples.rend(), loud).base();
  const auto keep = static_cast<std::ptrdiff_t>(keepMs * rate / 1000);
  const auto from = std::max<std::ptrdiff_t>(0, (first - samples.begin()) - keep);
  const auto to = std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(samples.size()), (last - samples.begin()) + keep);
  return {samples.begin() + from, samples.begin() + to};
}

}  // namespace

// Each voice takes the next sentence of the table, starting at `seed` and wrapping round: with
// seed 11 the first voice gets the twelfth sentence and the second voice the first one. A seed
// repeats the speeds only with the same standard library, which defines how the distribution
// draws.
std::vector<ChainItem> speechItems(std::uint32_t rate, const std::vector<std::string>& voices, std::uint32_t seed,
                                   const std::filesystem::path& scratch) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> speed(130, 200);
  std::vector<ChainItem> items;
  for (std::size_t i = 0; i < voices.size(); ++i) {
    const std::filesystem::path wav = scratch / ("speech-" + std::to_string(i) + ".wav");
    const char* sentence = kSentences[(i + seed) % std::size(kSentences)];
    const std::string command = "espeak-ng -v '" + voices[i] + "' -s " + std::to_string(speed(random)) + " -w '" +
                                wav.string() + "' '" + sentence + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("espeak-ng failed: " + command);
    int from = 0;
    const std::vector<double> spoken = readWav(wav, from);
    std::filesystem::remove(wav);
    // Trimming comes after resampling, as its 40 ms are counted at `rate`, and before scaling, so
    // its loudness threshold applies to the level espeak-ng gave.
    items.push_back({"speech " + voices[i], scaledToPeak(trimmed(resampled(spoken, from, rate), rate, 40), 0.6), false});
  }
  return items;
}

ChainItem chordPad(std::uint32_t rate, double seconds) {
  const double notes[] = {220.0, 277.18, 329.63};
  const auto count = static_cast<std::size_t>(seconds * rate);
  std::vector<double> samples(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double envelope = std::min({1.0, t / 0.3, (seconds - t) / 0.5});
    double value = 0;
    for (const double f : notes) {
      for (int h = 1; h <= 4; ++h) value += std::sin(2 * std::numbers::pi * f * h * t) / h;
    }
    samples[i] = std::max(0.02, envelope) * value;
  }
  return {"chord pad", scaledToPeak(samples, 0.5), true};
}

ChainItem pluckedNotes(std::uint32_t rate, double seconds, std::uint32_t seed) {
  const double scale[] = {196.0, 220.0, 261.63, 293.66, 329.63, 392.0, 440.0, 523.25};
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  std::uniform_int_distribution<std::size_t> pitch(0, std::size(scale) - 1);
  const auto count = static_cast<std::size_t>(seconds * rate);
  std::vector<double> samples(count, 0.0);
  const auto step = static_cast<std::size_t>(0.3 * rate);
  // The first note starts 20 ms in, at sample 320 for 16000 Hz, the others every 0.3 s. A note
  // begins only if more than half a step remains, so the last one has about 150 ms or more.
  for (std::size_t start = rate / 50; start + step / 2 < count; start += step) {
    const auto period = static_cast<std::size_t>(rate / scale[pitch(random)]);
    std::vector<double> string(period);
    for (double& s : string) s = noise(random);
    // Each note rings on under the next ones, decaying.
    for (std::size_t i = 0; start + i < count; ++i) {
      // The string is a ring of one period of noise: 16000 / 440 gives 36 samples. At its last
      // index `next` is string[0], already rewritten in this round, which is just the sample that
      // follows, so the rounds join up.
      const std::size_t at = i % period;
      const double next = string[(at + 1) % period];
      const double value = string[at];
      samples[start + i] += value;
      string[at] = 0.996 * 0.5 * (value + next);
    }
  }
  return {"plucked notes", scaledToPeak(samples, 0.5), false};
}

SentItems concatenate(const std::vector<ChainItem>& items) {
  SentItems sent;
  for (const ChainItem& item : items) {
    sent.starts.push_back(sent.samples.size());
    sent.lengths.push_back(item.samples.size());
    sent.samples.insert(sent.samples.end(), item.samples.begin(), item.samples.end());
  }
  return sent;
}

std::string ChainCondition::name() const {
  char text[160];
  std::snprintf(text, sizeof text, "%u Hz, %d kbps %s, jitter %.0f ms, loss %.0f %%%s, seed %u", rate, bitrate / 1000,
                voice ? "voice" : "audio", jitterMs, lossPercent, burstyLoss ? " bursty" : "", seed);
  return text;
}

ChainRun runChain(const SentItems& items, const ChainCondition& c) {
  const auto frame = static_cast<std::size_t>(c.rate / 1000 * kFrameMs);
  int error = 0;
  const std::unique_ptr<OpusEncoder, void (*)(OpusEncoder*)> encoder(
      opus_encoder_create(static_cast<opus_int32>(c.rate), 1, c.voice ? OPUS_APPLICATION_VOIP : OPUS_APPLICATION_AUDIO,
                          &error),
      opus_encoder_destroy);
  const std::unique_ptr<OpusDecoder, void (*)(OpusDecoder*)> decoder(
      opus_decoder_create(static_cast<opus_int32>(c.rate), 1, &error), opus_decoder_destroy);
  if (encoder == nullptr || decoder == nullptr) throw std::runtime_error("cannot make the opus codec");
  opus_encoder_ctl(encoder.get(), OPUS_SET_BITRATE(c.bitrate));
  opus_encoder_ctl(encoder.get(), OPUS_SET_INBAND_FEC(1));
  // Opus adds recovery data only when it expects loss, so at least 5 % is announced even for a
  // condition without any.
  opus_encoder_ctl(encoder.get(), OPUS_SET_PACKET_LOSS_PERC(static_cast<int>(std::max(5.0, c.lossPercent))));
  opus_int32 lookahead = 0;
  opus_encoder_ctl(encoder.get(), OPUS_GET_LOOKAHEAD(&lookahead));

  // The sender: 20 ms frames, timestamps in ms on the sent axis, and a few frames of
  // silence after the last item so that its end plays out through the codec's delay.
  struct Packet {
    std::vector<unsigned char> data;
    double arrival = 0;
    bool lost = false;
  };
  std::vector<Packet> packets;
  const std::size_t frames = (items.samples.size() + frame - 1) / frame + 5;
  std::vector<float> pcm(frame);
  for (std::size_t k = 0; k < frames; ++k) {
    for (std::size_t i = 0; i < frame; ++i) {
      const std::size_t at = k * frame + i;
      pcm[i] = at < items.samples.size() ? static_cast<float>(items.samples[at]) : 0.0f;
    }
    Packet packet;
    // `received` in the receiver has the same 1500 bytes, so a packet of any encoded length fits
    // there; change both together.
    packet.data.resize(1500);
    const opus_int32 bytes = opus_encode_float(encoder.get(), pcm.data(), static_cast<int>(frame), packet.data.data(),
                                               static_cast<opus_int32>(packet.data.size()));
    if (bytes < 0) throw std::runtime_error("opus_encode_float failed");
    packet.data.resize(static_cast<std::size_t>(bytes));
    packets.push_back(std::move(packet));
  }

  // The network: a base delay, a heavy tail (Pareto), spikes that drain away over a
  // few hundred ms, and loss at random or in bursts (Gilbert: bursts of 3 on average).
  std::mt19937 random(c.seed);
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  const double loss = c.lossPercent / 100;
  // A burst goes on with probability 2/3, so it lasts 3 frames on average. This chance of starting
  // one gives the wanted share: at 5 %, 0.05 / 2.85 = 0.0175, and 0.0175 / (0.0175 + 1/3) = 0.05.
  // It reaches 1 at 75 % loss, the largest share bursts can give.
  const double intoBurst = loss / (3 * (1 - loss));
  bool inBurst = false;
  double spike = 0;
  int spikeLeft = 0;
  int spikeLength = 1;
  for (std::size_t k = 0; k < frames; ++k) {
    // A draw is below 1, so the power is never taken of 0. A draw of 0.9 with jitterMs 60 gives
    // 0.12 * 60 * (2.51 - 1) = 10.9 ms; the cap is jitterMs.
    const double tail = std::min(c.jitterMs, 0.12 * c.jitterMs * (std::pow(1 - chance(random), -1 / 2.5) - 1));
    if (spikeLeft == 0 && chance(random) < 0.004) {
      spike = c.jitterMs * (0.5 + 0.5 * chance(random));
      spikeLength = 5 + static_cast<int>(10 * chance(random));
      spikeLeft = spikeLength;
    }
    // The decrement comes after the use, so the first frame gets the full spike: 60 ms over 6
    // frames adds 60, 50, 40, 30, 20, 10, then nothing.
    const double spiking = spikeLeft > 0 ? spike * spikeLeft-- / spikeLength : 0;
    // The timestamp stays k * 20 while the sending time shrinks: at 100 ppm frame 1000 leaves at
    // 19998 ms instead of 20000.
    packets[k].arrival = static_cast<double>(k) * kFrameMs / (1 + c.senderClockPpm * 1e-6) + c.baseDelayMs + tail + spiking;
    // Either branch takes one draw per frame, so with the same seed and jitter both kinds of loss
    // and every loss percentage meet the same arrival times.
    if (c.burstyLoss) {
      inBurst = inBurst ? chance(random) >= 1.0 / 3 : chance(random) < intoBurst;
      packets[k].lost = inBurst;
    } else {
      packets[k].lost = chance(random) < loss;
    }
  }
  std::vector<std::size_t> byArrival;
  for (std::size_t k = 0; k < frames; ++k) {
    if (!packets[k].lost) byArrival.push_back(k);
  }
  std::stable_sort(byArrival.begin(), byArrival.end(),
                   [&](std::size_t a, std::size_t b) { return packets[a].arrival < packets[b].arrival; });

  // The receiver: every 20 ms from play-out time 0, what arrived goes into the jitter
  // buffer and one frame comes out: decoded, rebuilt from the next packet's FEC when
  // the buffer misses it and that packet is there, else concealed.
  ChainRun run;
  run.codecDelay = static_cast<std::uint64_t>(lookahead);
  const std::unique_ptr<JitterBuffer, void (*)(JitterBuffer*)> buffer(jitter_buffer_init(kFrameMs),
                                                                       jitter_buffer_destroy);
  std::vector<float> stream;
  std::vector<float> out(frame);
  std::vector<char> received(1500);
  std::map<std::int64_t, std::size_t> tickOf;  // a timestamp played as sent: its tick
  std::size_t next = 0;
  std::int64_t lastTs = -1;
  // A delay tops out at the base plus twice jitterMs, once for the tail and once for a spike, so
  // this leaves jitterMs + 400 ms more for the buffer to play out what it holds.
  const double endMs = static_cast<double>(frames) * kFrameMs + c.baseDelayMs + 3 * c.jitterMs + 400;
  for (std::size_t tick = 0; static_cast<double>(tick) * kFrameMs < endMs; ++tick) {
    const double now = static_cast<double>(tick) * kFrameMs;
    for (; next < byArrival.size() && packets[byArrival[next]].arrival <= now; ++next) {
      Packet& p = packets[byArrival[next]];
      JitterBufferPacket in{};
      in.data = reinterpret_cast<char*>(p.data.data());
      in.len = static_cast<spx_uint32_t>(p.data.size());
      in.timestamp = static_cast<spx_uint32_t>(byArrival[next] * kFrameMs);
      in.span = kFrameMs;
      // Sixteen bits wrap after 65536 frames, so the full index travels in user_data, by which the
      // packet's arrival is looked up once it is played.
      in.sequence = static_cast<spx_uint16_t>(byArrival[next]);
      in.user_data = static_cast<spx_uint32_t>(byArrival[next]);
      jitter_buffer_put(buffer.get(), &in);
    }
    JitterBufferPacket got{};
    got.data = received.data();
    got.len = static_cast<spx_uint32_t>(received.size());
    spx_int32_t offset = 0;
    const int status = jitter_buffer_get(buffer.get(), &got, kFrameMs, &offset);
    jitter_buffer_tick(buffer.get());
    PlayedFrame played{-1, -1, now};
    int decoded = -1;
    const auto ts = static_cast<std::int64_t>(got.timestamp);
    // Requiring ts > lastTs keeps the trace's timestamps strictly rising; a frame at or before the
    // last one played is concealed instead.
    if (status == JITTER_BUFFER_OK && got.len > 0 && ts > lastTs) {
      decoded = opus_decode_float(decoder.get(), reinterpret_cast<const unsigned char*>(got.data),
                                  static_cast<opus_int32>(got.len), out.data(), static_cast<int>(frame), 0);
      played = {ts, std::floor(packets[got.user_data].arrival), now};
    } else if (status == JITTER_BUFFER_MISSING && lastTs >= 0 && ts > lastTs && ts % kFrameMs == 0) {
      // A packet's FEC describes the frame before it, so timestamp 100, frame 5, is rebuilt from
      // packet 6. Only a multiple of 20 names a sent frame. The packet is read from `packets`, not
      // taken out of the buffer, so it can still be played in its own turn.
      const auto following = static_cast<std::size_t>(ts / kFrameMs + 1);
      if (following < frames && !packets[following].lost && packets[following].arrival <= now) {
        const Packet& p = packets[following];
        decoded = opus_decode_float(decoder.get(), p.data.data(), static_cast<opus_int32>(p.data.size()), out.data(),
                                    static_cast<int>(frame), 1);
        if (decoded == static_cast<int>(frame)) {
          played = {ts, std::floor(p.arrival), now};
          ++run.recovered;
        }
      }
    }
    // Whatever has not filled a whole frame ends here: an inserted step, a missing frame with no
    // packet after it, an old timestamp or a failed decode. Exactly one frame thus leaves per
    // tick, which makes tick * frame its place in the stream.
    if (decoded != static_cast<int>(frame)) {
      played = {-1, -1, now};
      decoded = opus_decode_float(decoder.get(), nullptr, 0, out.data(), static_cast<int>(frame), 0);
      if (decoded != static_cast<int>(frame)) std::fill(out.begin(), out.end(), 0.0f);
      ++run.concealed;
    }
    if (played.rtpTs >= 0) {
      lastTs = played.rtpTs;
      tickOf[played.rtpTs] = tick;
    }
    run.playout.frames.push_back(played);
    stream.insert(stream.end(), out.begin(), out.end());
  }
  // The codec's delay taken out: sample i of a frame played at tick t lies at t * frame + i.
  run.decoded.assign(stream.begin() + std::min<std::ptrdiff_t>(lookahead, static_cast<std::ptrdiff_t>(stream.size())),
                     stream.end());
  // The cut front is made up with zeros at the end, so the length remains one whole frame per
  // trace entry.
  run.decoded.resize(stream.size(), 0.0);
  // With 320 samples a frame, sample 1000 lies 40 into frame 3, timestamp 60; if that played at
  // tick 7, the answer is 7 * 320 + 40 = 2280. Frames rebuilt from FEC are found too, concealed
  // ones are not.
  const auto where = [&](std::uint64_t sample) -> std::optional<std::uint64_t> {
    const auto ts = static_cast<std::int64_t>(sample / frame * kFrameMs);
    const auto found = tickOf.find(ts);
    if (found == tickOf.end()) return std::nullopt;
    return found->second * frame + sample % frame;
  };
  for (std::size_t i = 0; i < items.starts.size(); ++i) {
    run.firstPlayed.push_back(where(items.starts[i]));
    // The last sample is start + length - 1, so every item must hold at least one sample.
    run.lastPlayed.push_back(where(items.starts[i] + items.lengths[i] - 1));
  }
  return run;
}

}  // namespace velmark::testing
