#include "vcl/forms/LogLineStore.h"

#include "core/text/AnsiCodePage.h"

namespace vcl {

namespace {

constexpr qsizetype chunkBytes = qsizetype(256) * 1024;

} // namespace

QString LogLineStore::at(qsizetype line) const {
    const Entry& e = index_.at(static_cast<size_t>(line));
    return core::fromAnsi(QByteArray::fromRawData(chunks_[e.chunk].constData() + e.offset,
                                                  static_cast<qsizetype>(e.length)));
}

LogLineStore::Entry LogLineStore::store(const QString& text) {
    const QByteArray bytes = core::toAnsi(text);
    if (chunks_.empty() || chunks_.back().size() + bytes.size() > chunks_.back().capacity()) {
        QByteArray chunk;
        chunk.reserve(std::max(chunkBytes, bytes.size()));
        chunks_.push_back(std::move(chunk));
    }
    QByteArray& chunk = chunks_.back();
    const Entry entry{static_cast<quint32>(chunks_.size() - 1), static_cast<quint32>(chunk.size()),
                      static_cast<quint32>(bytes.size())};
    chunk.append(bytes);
    return entry;
}

void LogLineStore::append(const QString& text) {
    index_.push_back(store(text));
}

void LogLineStore::insert(qsizetype line, const QString& text) {
    index_.insert(index_.begin() + line, store(text));
}

void LogLineStore::replace(qsizetype line, const QString& text) {
    index_.at(static_cast<size_t>(line)) = store(text);
}

void LogLineStore::remove(qsizetype line, qsizetype count) {
    index_.erase(index_.begin() + line, index_.begin() + line + count);
}

void LogLineStore::clear() {
    chunks_.clear();
    chunks_.shrink_to_fit();
    index_.clear();
    index_.shrink_to_fit();
}

qsizetype LogLineStore::memoryBytes() const {
    auto bytes = static_cast<qsizetype>(index_.capacity()) * qsizetype(sizeof(Entry));
    for (const QByteArray& chunk : chunks_)
        bytes += chunk.capacity();
    return bytes;
}

} // namespace vcl
