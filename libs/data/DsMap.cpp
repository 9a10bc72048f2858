#include "data/DsMap.h"

#include <cmath>
#include <string>

#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Heap.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"

namespace tw {

double DsEpsilon = 1e-08;

namespace {

constexpr size_t kDefaultBuckets = 256;

bool SameKey(const CDS_Map::Entry& entry, uint32_t hash, const twval& key) {
    return entry.hash == hash && CompareValues(entry.key, key, DsEpsilon, false) == 0;
}

}  // namespace

CDS_Map::CDS_Map(size_t buckets) : buckets_(buckets) {}

CDS_Map* CDS_Map::Create() { return new CDS_Map(kDefaultBuckets); }

CDS_Map* CDS_Map::CreateSized(int32_t hint) {
    if (hint <= 0) return Create();
    size_t buckets = 2;
    for (int doublings = 0; doublings < 15 && buckets < static_cast<size_t>(hint); ++doublings) buckets *= 2;
    return new CDS_Map(buckets);
}

void CDS_Map::TraceChildren() {
    for (const std::vector<Entry>& bucket : buckets_)
        for (const Entry& entry : bucket) {
            GCMarkValue(entry.key);
            GCMarkValue(entry.value);
        }
}

CDS_Map::Entry* CDS_Map::FindEntry(const twval& key) {
    const uint32_t hash = HashValue(key);
    for (Entry& entry : buckets_[hash & (buckets_.size() - 1)])
        if (SameKey(entry, hash, key)) return &entry;
    return nullptr;
}

CDS_Map::Entry* CDS_Map::Append(const twval& key, const twval& value, uint16_t mark, uint32_t hash) {
    WriteBarrierValue(this, key);
    WriteBarrierValue(this, value);
    std::vector<Entry>& bucket = buckets_[hash & (buckets_.size() - 1)];
    bucket.push_back(Entry{key, value, mark, hash});
    ++count_;
    return &bucket.back();
}

bool CDS_Map::Add(const twval& key, const twval& value, uint16_t mark) {
    if (FindEntry(key)) return false;
    Append(key, value, mark, HashValue(key));
    return true;
}

twval CDS_Map::Set(const twval& key, const twval& value) {
    if (Entry* entry = FindEntry(key)) {
        const twval old = entry->value;
        WriteBarrierValue(this, key);
        WriteBarrierValue(this, value);
        entry->key = key;
        entry->value = value;
        return old;
    }
    Append(key, value, 0, HashValue(key));
    return value;
}

void CDS_Map::Clear() {
    for (std::vector<Entry>& bucket : buckets_) bucket.clear();
    count_ = 0;
}

void CDS_Map::Destroy() {
    Clear();
    destroyed = true;
}

CDS_Map* CDS_Map::AddValue(const char* name, const twval& value) {
    Set(BoxLeaf(VXString::FromCString(name)), value);
    return this;
}

CDS_Map* CDS_Map::AddReal(const char* name, double value) {
    return AddValue(name, BoxDouble(std::isnan(value) ? std::nan("") : value));
}

CDS_Map* CDS_Map::AddString(const char* name, const char* text) {
    return AddValue(name, BoxLeaf(VXString::FromCString(text)));
}

CDS_Map* ValueToDSMap(const twval& value) {
    const uint16_t mapType = CDS_Map::StaticTypeId();
    TaggedBase* native = nullptr;
    if (const VXObjectBase* object = ValueToObjectOrNull(value))
        native = NativeSlotObject(object->nativeSlot);
    else if (ValueIsLeafTag(value))
        native = ValueToLeafOrNull(value);
    return native && TypeIdIsA(native->typeId, mapType) ? static_cast<CDS_Map*>(native) : nullptr;
}

CDS_Map* ArgumentConverter<CDS_Map*>::Convert(const twval& v) {
    CDS_Map* map = ValueToDSMap(v);
    if (!map) RaiseScriptError(kTypeError, "type error");
    if (map->destroyed) RaiseError((std::string("Invalid reference to ") + TypeName(map->typeId)).c_str());
    return map;
}

}  // namespace tw
