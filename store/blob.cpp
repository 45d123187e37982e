/*
 * Converts curves and phase values to and from the session file's byte format, and chart details
 * to and from compact JSON. Points are written as 16-byte records of two little-endian doubles; on
 * a little-endian host the vector's memory is copied as it is, on any other host each double goes
 * byte by byte through putDouble and getDouble. Both readers return nullopt when the byte count is
 * not a whole number of records. The details' float ranges are stored as the integers of their
 * 32-bit patterns, so nan and inf survive JSON.
 */
#include "store/blob.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <bit>
#include <cstring>

namespace orvr {

namespace {

// Writes the double's 64-bit pattern lowest byte first, so the output is little-endian on any
// host; 1.0 (bits 0x3FF0000000000000) becomes the bytes 00 00 00 00 00 00 F0 3F.
void putDouble(char* p, double v) {
    uint64_t bits = std::bit_cast<uint64_t>(v);
    for (int i = 0; i < 8; ++i) {
        p[i] = static_cast<char>(bits & 0xFF);
        bits >>= 8;
    }
}

// Reads byte 7 first and shifts each earlier byte in below it, so byte 0 ends up lowest: the
// inverse of putDouble. The caller must supply 8 readable bytes.
double getDouble(const char* p) {
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) {
        bits = (bits << 8) | static_cast<unsigned char>(p[i]);
    }
    return std::bit_cast<double>(bits);
}

// JSON has no nan or inf; a float range of the details is written as its bits.
QJsonValue floatValue(float v) {
    // Widened to qint64 so the pattern stays non-negative; it is below 2^53, so it stays exact in
    // JSON's number type. 1.0f is stored as 1065353216.
    return static_cast<qint64>(std::bit_cast<uint32_t>(v));
}

// A missing or non-integer value gives 0, which reads back as +0.0f.
float floatFrom(const QJsonValue& v) {
    return std::bit_cast<float>(static_cast<uint32_t>(v.toInteger()));
}

}  // namespace

QByteArray PointsBlob(const std::vector<QPointF>& points) {
    // Left uninitialized because every byte is overwritten below.
    QByteArray blob(static_cast<qsizetype>(points.size() * 16), Qt::Uninitialized);
    char* p = blob.data();
    // The raw copy relies on QPointF holding x then y as two doubles with no padding; the
    // static_assert checks the size.
    if constexpr (std::endian::native == std::endian::little) {
        static_assert(sizeof(QPointF) == 16);
        // The guard matters because data() of an empty vector may be null, and memcpy with a null
        // pointer is undefined even for zero bytes.
        if (!points.empty()) {
            std::memcpy(p, points.data(), points.size() * 16);
        }
    } else {
        for (const QPointF& pt : points) {
            putDouble(p, pt.x());
            putDouble(p + 8, pt.y());
            p += 16;
        }
    }
    return blob;
}

std::optional<std::vector<QPointF>> PointsFromBlob(const QByteArray& blob) {
    // A 40-byte blob leaves 8 bytes over and is rejected; 32 bytes give 2 points, and an empty
    // blob gives an empty vector.
    if (blob.size() % 16 != 0) {
        return std::nullopt;
    }
    std::vector<QPointF> points(static_cast<std::size_t>(blob.size() / 16));
    const char* p = blob.constData();
    if constexpr (std::endian::native == std::endian::little) {
        if (!points.empty()) {
            std::memcpy(static_cast<void*>(points.data()), p, points.size() * 16);
        }
    } else {
        for (QPointF& pt : points) {
            pt = QPointF(getDouble(p), getDouble(p + 8));
            p += 16;
        }
    }
    return points;
}

// There is no raw-copy path here: every value goes through putDouble, whatever the host order.
QByteArray DoublesBlob(const std::vector<double>& values) {
    QByteArray blob(static_cast<qsizetype>(values.size() * 8), Qt::Uninitialized);
    char* p = blob.data();
    for (double v : values) {
        putDouble(p, v);
        p += 8;
    }
    return blob;
}

std::optional<std::vector<double>> DoublesFromBlob(const QByteArray& blob) {
    if (blob.size() % 8 != 0) {
        return std::nullopt;
    }
    std::vector<double> values(static_cast<std::size_t>(blob.size() / 8));
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = getDouble(blob.constData() + i * 8);
    }
    return values;
}

// Each channel becomes one object in the same order; byYAchse is written as an int because JSON
// has no byte type.
QString DetailsJson(const TChartData& d) {
    QJsonArray channels;
    for (const TMessdata& m : d.Messdata) {
        channels.append(QJsonObject{{QStringLiteral("present"), m.ArrMessdatenVorhanden},
                                    {QStringLiteral("unit"), m.stDataEnheit},
                                    {QStringLiteral("shortText"), m.stKurztext},
                                    {QStringLiteral("yAxis"), int(m.byYAchse)}});
    }
    const QJsonObject o{{QStringLiteral("channels"), channels},
                        {QStringLiteral("xLog"), d.boXLogSkalierung},
                        {QStringLiteral("y1MinBits"), floatValue(d.siMinY1)},
                        {QStringLiteral("y1MaxBits"), floatValue(d.siMaxY1)},
                        {QStringLiteral("y2MinBits"), floatValue(d.siMinY2)},
                        {QStringLiteral("y2MaxBits"), floatValue(d.siMaxY2)},
                        {QStringLiteral("y2Active"), d.boY2Aktiv},
                        {QStringLiteral("xMinBits"), floatValue(d.siMinX)},
                        {QStringLiteral("xMaxBits"), floatValue(d.siMaxX)},
                        {QStringLiteral("xUnit"), d.stxEinheit}};
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Text that does not parse gives an empty object, so every field falls back to its default, and
// every float range becomes 0.
TChartData DetailsFromJson(const QString& json) {
    TChartData d;
    const QJsonObject o = QJsonDocument::fromJson(json.toUtf8()).object();
    const QJsonArray channels = o.value(QStringLiteral("channels")).toArray();
    // Extra JSON channels are ignored, and missing ones keep TChartData's defaults.
    for (qsizetype i = 0; i < channels.size() && i < qsizetype(d.Messdata.size()); ++i) {
        const QJsonObject c = channels[i].toObject();
        TMessdata& m = d.Messdata[static_cast<std::size_t>(i)];
        m.ArrMessdatenVorhanden = c.value(QStringLiteral("present")).toInt();
        m.stDataEnheit = c.value(QStringLiteral("unit")).toString();
        m.stKurztext = c.value(QStringLiteral("shortText")).toString();
        // The int is truncated to 8 bits, so 257 reads back as 1.
        m.byYAchse = static_cast<uint8_t>(c.value(QStringLiteral("yAxis")).toInt());
    }
    d.boXLogSkalierung = o.value(QStringLiteral("xLog")).toBool();
    d.siMinY1 = floatFrom(o.value(QStringLiteral("y1MinBits")));
    d.siMaxY1 = floatFrom(o.value(QStringLiteral("y1MaxBits")));
    d.siMinY2 = floatFrom(o.value(QStringLiteral("y2MinBits")));
    d.siMaxY2 = floatFrom(o.value(QStringLiteral("y2MaxBits")));
    d.boY2Aktiv = o.value(QStringLiteral("y2Active")).toBool();
    d.siMinX = floatFrom(o.value(QStringLiteral("xMinBits")));
    d.siMaxX = floatFrom(o.value(QStringLiteral("xMaxBits")));
    d.stxEinheit = o.value(QStringLiteral("xUnit")).toString();
    return d;
}

}  // namespace orvr
