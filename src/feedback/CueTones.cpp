/*
 * Builds a cue by filling a buffer with silence and adding tones and noise to it, so segments that
 * overlap in time are summed. toneBuffer sets the length; addTone and addNoise do not grow the
 * buffer, and drop what would run past its end.
 */
#include "feedback/CueTones.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace quillon::feedback::CueTones {

namespace {

double envelope(double p) {
    // `p` is the position within the segment, from 0 to 1. Level is 0.5 at p = 0.09 (rising) and
    // at p = 0.85 (falling).
    return std::max(0.0, std::min({1.0, p / 0.18, (1 - p) / 0.3}));
}

}  // namespace

int samplesFor(double seconds) {
    return static_cast<int>(seconds * sampleRate);
}

void addTone(std::vector<float>& buffer, double start, double length, Wave wave, double f0, double f1,
             double amplitude) {
    const int s = samplesFor(start);
    const int n = samplesFor(length);
    double phase = 0;
    for (int j = 0; j < n && s + j < static_cast<int>(buffer.size()); ++j) {
        const double p = static_cast<double>(j) / n;
        const double f = f0 * std::pow(f1 / f0, p);
        // The phase is summed step by step because the pitch changes; this keeps the wave
        // continuous through the glide.
        phase += 2 * std::numbers::pi * f / sampleRate;
        // asin(sin(x)) folds the phase into a triangle between -π/2 and π/2, which 2/π scales to
        // -1 to 1.
        const double w = wave == Wave::sine ? std::sin(phase) : std::asin(std::sin(phase)) * 2 / std::numbers::pi;
        buffer[static_cast<std::size_t>(s + j)] += static_cast<float>(w * amplitude * envelope(p)) * volume;
    }
}

void addNoise(std::vector<float>& buffer, double start, double length, double amplitude) {
    const int s = samplesFor(start);
    const int n = std::max(samplesFor(length), 1);
    std::uint64_t state = 200210961;
    for (int j = 0; j < n && s + j < static_cast<int>(buffer.size()); ++j) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // Maps 0 to 9999 onto -1 to 0.9998.
        const double r = static_cast<double>((state >> 1) % 10000) / 5000 - 1;
        const double p = static_cast<double>(j) / n;
        buffer[static_cast<std::size_t>(s + j)] += static_cast<float>(amplitude * r * envelope(p)) * volume;
    }
}

std::vector<float> toneBuffer(Cue cue) {
    std::vector<float> b;
    switch (cue) {
        case Cue::recordingStarted:
            b.assign(static_cast<std::size_t>(samplesFor(0.18)), 0.0f);
            addTone(b, 0, 0.105, Wave::sine, 620, 835, 0.34);
            // Overlaps the first tone from 0.045 to 0.105 s and ends at 0.16 s, inside the 0.18 s
            // buffer.
            addTone(b, 0.045, 0.115, Wave::triangle, 930, 930, 0.2);
            break;
        case Cue::processingStarted:
            b.assign(static_cast<std::size_t>(samplesFor(0.26)), 0.0f);
            addNoise(b, 0, 0.18, 0.07);
            addTone(b, 0.018, 0.145, Wave::sine, 520, 690, 0.26);
            addTone(b, 0.115, 0.12, Wave::sine, 780, 720, 0.18);
            break;
        case Cue::error:
            b.assign(static_cast<std::size_t>(samplesFor(0.28)), 0.0f);
            addTone(b, 0, 0.09, Wave::triangle, 260, 210, 0.3);
            addTone(b, 0.115, 0.12, Wave::sine, 205, 170, 0.24);
            break;
    }
    return b;
}

}  // namespace quillon::feedback::CueTones
