/*
 * Turns one frame's record into a line of JSON text and writes it to a file. format_trace_line
 * builds the text by hand, with a fixed key order and fixed numbers of decimals, so that equal
 * records give equal bytes. TraceWriter reuses one string for its lines and remembers a failed
 * write until close() reports it; open() must have succeeded first, or write() does nothing.
 */
#include "output/trace.h"

#include <charconv>
#include <cmath>

namespace sim {

void append_json_string(std::string& out, const std::string& text) {
    out += '"';
    // Unsigned, so that the bytes of UTF-8 text from 0x80 up pass through unchanged; as negative
    // chars they would fall under the test for c < 0x20 and be escaped.
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", c);
                    out += escape;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

namespace {

void append_vec(std::string& out, const float* v, int count, int decimals) {
    out += '[';
    for (int i = 0; i < count; ++i) {
        if (i) out += ',';
        append_fixed(out, v[i], decimals);
    }
    out += ']';
}

}  // namespace

void format_trace_line(const FrameRecord& r, std::string& out) {
    out.clear();
    out += "{\"frame\":";
    out += std::to_string(r.frame);
    out += ",\"t\":";
    append_fixed(out, r.time, 3);
    out += ",\"car\":{\"p\":";
    float car[3] = {r.car.x, r.car.y, r.car.z};
    append_vec(out, car, 3, 3);
    out += ",\"heading\":";
    // Radians to degrees: 1.5708 comes out as 90.00.
    append_fixed(out, r.heading * 57.29577951308232, 2);
    out += ",\"speed\":";
    append_fixed(out, r.speed, 3);
    out += ",\"vehicle\":";
    append_json_string(out, r.vehicle);
    out += "},\"route\":";
    if (r.route_kind) {
        out += "{\"kind\":";
        append_json_string(out, r.route_kind);
        out += ",\"slot\":";
        out += std::to_string(r.route_slot);
        out += ",\"length\":";
        append_fixed(out, r.route_length, 1);
        out += '}';
    } else {
        out += "null";
    }
    out += ",\"status\":";
    append_json_string(out, r.status ? *r.status : std::string());
    out += ",\"objects\":[";
    bool first = true;
    if (r.objects) {
        // std::map walks by rising handle, so the objects' order within a line follows from their
        // handles alone.
        for (const auto& [handle, o] : *r.objects) {
            if (!first) out += ',';
            first = false;
            out += "{\"h\":";
            out += std::to_string(handle);
            out += ",\"p\":";
            float p[3] = {o.position.x, o.position.y, o.position.z};
            append_vec(out, p, 3, 3);
            out += ",\"r\":";
            append_vec(out, o.angles, 3, 4);
            out += ",\"size\":";
            append_vec(out, o.size, 3, 3);
            char colour[16];
            std::snprintf(colour, sizeof colour, "0x%08X", o.colour);
            out += ",\"colour\":\"";
            out += colour;
            out += "\",\"a\":";
            append_fixed(out, o.alpha, 3);
            out += '}';
        }
    }
    out += "]}";
}

TraceWriter::~TraceWriter() { close(); }

bool TraceWriter::open(const std::string& path) {
    close();
    failed_ = false;
    file_ = std::fopen(path.c_str(), "wb");
    // Must come before the first write to the stream. With a buffer of 1 MiB a full disk may show
    // only when the buffer is flushed, so the result of close() matters as well as that of fwrite.
    if (file_) std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
    return file_ != nullptr;
}

void TraceWriter::write(const FrameRecord& record) {
    if (!file_) return;
    format_trace_line(record, line_);
    line_ += '\n';
    if (std::fwrite(line_.data(), 1, line_.size(), file_) != line_.size()) failed_ = true;
}

// Can be called again: with no file open it repeats the earlier result. The destructor drops that
// result, so a caller who needs it calls close() first.
bool TraceWriter::close() {
    if (!file_) return !failed_;
    if (std::fclose(file_) != 0) failed_ = true;
    file_ = nullptr;
    return !failed_;
}

}  // namespace sim
