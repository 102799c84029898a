// Writes the new-message tone: two soft sine chimes, 16-bit mono PCM WAV.
//
//   zel-make-tone <out.wav>
#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

// At 44100 frames per second, 0.62 s gives 27342 frames.
constexpr int kRate = 44100;
constexpr double kLength = 0.62; // seconds

struct Chime {
    double start;     // seconds
    double frequency; // Hz
    double amplitude;
};

// A chime: short attack, exponential decay, a quiet octave partial for warmth.
double chimeSample(const Chime& c, double t) {
    // Before a chime's start it adds nothing. The second chime starts 0.14 s in.
    const double local = t - c.start;
    if (local < 0)
        return 0;
    // The attack ramps linearly over 8 ms, e.g. 0.5 at 4 ms. The decay e^(-7.5 t) falls to about
    // 0.47 after 0.1 s.
    const double attack = std::min(1.0, local / 0.008);
    const double envelope = attack * std::exp(-local * 7.5);
    const double phase = 2 * std::numbers::pi * c.frequency * local;
    // The partial is at twice the frequency and 0.18 of the fundamental's level.
    return c.amplitude * envelope * (std::sin(phase) + 0.18 * std::sin(2 * phase));
}

void putLe16(QByteArray& out, quint16 v) {
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void putLe32(QByteArray& out, quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zel-make-tone <out.wav>\n");
        return 1;
    }
    const Chime chimes[] = {{0.0, 880.0, 0.30}, {0.14, 1318.5, 0.26}};
    const int frames = static_cast<int>(kLength * kRate);
    QByteArray pcm;
    // Two bytes per 16-bit frame.
    pcm.reserve(frames * 2);
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        double v = 0;
        for (const Chime& c : chimes)
            v += chimeSample(c, t);
        // Fade the tail so the file ends on silence without a click.
        const double tail = std::min(1.0, (kLength - t) / 0.05);
        // The clamp keeps v * 32767 within the qint16 range.
        v = std::clamp(v * tail, -1.0, 1.0);
        // The value goes through qint16 so that negative samples keep their two's-complement bit
        // pattern.
        putLe16(pcm, static_cast<quint16>(static_cast<qint16>(std::lround(v * 32767))));
    }

    QByteArray wav;
    wav.append("RIFF");
    // 36 covers "WAVE", the 8-byte fmt header, its 16 bytes and the 8-byte data header.
    putLe32(wav, 36 + pcm.size());
    wav.append("WAVEfmt ");
    putLe32(wav, 16);
    putLe16(wav, 1); // PCM
    putLe16(wav, 1); // mono
    putLe32(wav, kRate);
    // Byte rate is the rate times 2 bytes per frame. The block align is 2 and there are 16 bits
    // per sample.
    putLe32(wav, kRate * 2);
    putLe16(wav, 2);
    putLe16(wav, 16);
    wav.append("data");
    putLe32(wav, pcm.size());
    wav.append(pcm);

    QFile file(QString::fromLocal8Bit(argv[1]));
    // A short write counts as failure, like a failed open.
    if (!file.open(QIODevice::WriteOnly) || file.write(wav) != wav.size()) {
        std::fprintf(stderr, "zel-make-tone: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
