// The asset and tag built-ins: they turn script arguments into asset keys and tag lists and the
// tag manager's answers into script values (assets/Tags.h, assets/AssetTables.h).
#include "assets/AssetBuiltins.h"

#include <algorithm>
#include <vector>

#include "assets/AssetTables.h"
#include "assets/Tags.h"
#include "audio/SoundResources.h"
#include "core/CoreChunks.h"
#include "instances/Objects.h"
#include "paths/Path.h"
#include "render/ShaderResource.h"
#include "rooms/Background.h"
#include "rooms/Room.h"
#include "rooms/Tileset.h"
#include "sprites/CSpriteTW.h"
#include "text/CFontTW.h"
#include "twvm/Array.h"
#include "twvm/Errors.h"
#include "twvm/Leaves.h"
#include "twvm/OwnedData.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// ---- the kinds' tables ----

template <ResourceTable& (*Table)()>
int32_t TableLength() {
    return static_cast<int32_t>(Table().items.size());
}

// The cast lets one comparison reject both ends: -1 becomes 4294967295, which is beyond the
// table's size. The result is null for such an index, and also where the slot itself holds null.
template <ResourceTable& (*Table)()>
TWResource* TableAt(int32_t index) {
    const std::vector<TWResource*>& items = Table().items;
    return static_cast<uint32_t>(index) < items.size() ? items[static_cast<uint32_t>(index)] : nullptr;
}

// The cast is unchecked, so T must be the class that the table really holds. The text belongs to
// the resource and is valid only as long as its name is.
template <class T>
const char* NameOf(const TWResource* resource) {
    return static_cast<const T*>(resource)->name.c_str();
}

// The table function and the class are template arguments, so each pair yields plain functions
// that fit a reader without carrying any state. The two must match, because NameOf casts to T.
template <ResourceTable& (*Table)(), class T>
constexpr AssetTableReader kTableReader{TableLength<Table>, TableAt<Table>, NameOf<T>};

// The range is checked here, before the lookup, so an index outside the object table gives null
// without reaching FindObjectByIndex.
TWResource* ObjectAtIndex(int32_t index) {
    return index >= 0 && index < ObjectTableSize() ? FindObjectByIndex(index) : nullptr;
}

// Objects and paths get readers put together by hand because they are reached through size and
// find functions; the other kinds expose a ResourceTable and share the template.
void RegisterAssetTables() {
    SetAssetTableReader(kAssetObject, {ObjectTableSize, ObjectAtIndex, NameOf<CObjectTW>});
    SetAssetTableReader(kAssetSprite, kTableReader<SpriteTable, CSpriteTW>);
    SetAssetTableReader(kAssetSound, kTableReader<SoundResourceTable, CAudioTW>);
    SetAssetTableReader(kAssetRoom, kTableReader<GetRoomTable, CRoomTW>);
    SetAssetTableReader(kAssetBackground, kTableReader<TilesetTable, CBackgroundTW>);
    // The lambda captures nothing, so it can serve as a plain function pointer. Its spelled-out
    // return type turns the path pointer into the TWResource pointer that a reader returns.
    SetAssetTableReader(kAssetPath, {PathTableSize, [](int32_t index) -> TWResource* { return FindPath(index); },
                                     NameOf<CPathTW>});
    SetAssetTableReader(kAssetFont, kTableReader<FontTable, CFontTW>);
    SetAssetTableReader(kAssetShader, kTableReader<ShaderTable, CShaderTW>);
}

// ---- arguments and results ----

twval AssetReference(TWResource* resource) { return BoxObject(resource->GetWrapperUntraced()); }

// The array is created at its final length and then filled by position, so results keep the order
// of the list and an empty list gives an empty array.
twval AssetReferences(const std::vector<TWResource*>& resources) {
    VXArray* array = VXArray::Create(static_cast<int64_t>(resources.size()));
    for (size_t i = 0; i < resources.size(); ++i) array->SetElement(i, AssetReference(resources[i]));
    return BoxObject(array->GetWrapper());
}

twval StringArray(const std::vector<const char*>& texts) {
    VXArray* array = VXArray::Create(static_cast<int64_t>(texts.size()));
    for (size_t i = 0; i < texts.size(); ++i) array->SetElement(i, BoxCString(texts[i]));
    return BoxObject(array->GetWrapper());
}

// A tag list: a string is one tag, an array gives its string elements in index order (anything
// else in it, accessors included, is passed over), any other value none. The texts belong to the
// strings, which stay alive while the built-in runs: it calls no script code.
std::vector<const char*> TagTexts(const twval& tags) {
    std::vector<const char*> texts;
    if (const VXString* tag = ValueToStringLeaf(tags)) {
        texts.push_back(tag->Text());
        return texts;
    }
    VXArray* array = ValueAs<VXArray>(tags);
    if (!array) return texts;
    if (!array->IsSparse()) {
        // Storage and length can differ, so the smaller one is the limit: 8 stored slots in an
        // array of length 3 give 3 reads, and slots past the length are not taken as tags.
        const size_t end = std::min<uint64_t>(array->dense.size(), array->Length());
        for (size_t i = 0; i < end; ++i)
            if (const VXString* tag = ValueToStringLeaf(array->dense[i])) texts.push_back(tag->Text());
        return texts;
    }
    // Only the entries there are: a sparse array may be billions of elements long.
    uint64_t index = 0;
    // Each search starts one past the entry just found, or it would find the same one again.
    // Entries at 5 and 4000000 take two passes, not four million. The walk ends when no entry is
    // left or the index reaches the length.
    for (SparseElement* e = array->sparse.NextAtOrAbove(0, &index); e && index < array->Length();
         e = array->sparse.NextAtOrAbove(index + 1, &index))
        if (const VXString* tag = ValueToStringLeaf(e->value)) texts.push_back(tag->Text());
    return texts;
}

// The asset argument as the tag manager's key. A name that names no resource, and a number
// without an asset type, name no asset: the built-in gives its empty answer.
uint64_t AssetKeyFromArgument(const twval& asset, const Optional<int32_t>& assetType) {
    // A name is looked up without regard to assetType: the key comes from the resource that was
    // found, even if the script passed another type.
    if (const VXString* name = ValueToStringLeaf(asset)) {
        const TWResource* resource = FindAssetByName(name->Text());
        return resource ? AssetKeyOf(resource) : InvalidAssetKey();
    }
    const uint8_t kind = ValueKind(asset);
    if (kind == kKindInt32 || kind == kKindNumber) {
        // A number alone is ambiguous, since index 3 may exist in several tables; the type tells
        // which one is meant.
        if (!assetType.present) return InvalidAssetKey();
        return MakeAssetKey(0, KeyAssetType(assetType.value), ArgToInt32(asset));
    }
    // A reference already identifies its resource, so assetType is ignored here too. Any value
    // that is neither name, number nor asset ends in the type error below, which must not return
    // because no key follows it.
    if (const TWResource* resource = AssetOfValue(asset)) return AssetKeyOf(resource);
    RaiseScriptError(kTypeError, "type error");
}

using TagOperation = bool (TagManager::*)(uint64_t, const char**, int32_t);

// One body serves both adding and removing; the member function to call is the template argument.
// The key is worked out before the tags are looked at, so an asset of the wrong type raises an
// error even when the tag list is empty.
template <TagOperation Operation>
bool ChangeTags(twval asset, twval tags, Optional<int32_t> assetType) {
    const uint64_t key = AssetKeyFromArgument(asset, assetType);
    std::vector<const char*> texts = TagTexts(tags);
    // Without a single usable tag the answer is false and the tag manager is not called, so an
    // array holding only numbers changes nothing.
    if (texts.empty()) return false;
    return (TagManager::Instance().*Operation)(key, texts.data(), static_cast<int32_t>(texts.size()));
}

// ---- the built-ins ----

twval Impl_asset_get_ids(int32_t type) { return AssetReferences(ListAssets(type)); }

// Success gives an asset reference and not a number; only a failed lookup gives the number -1.
twval Impl_asset_get_index(const char* name) {
    TWResource* resource = FindAssetByName(name);
    return resource ? AssetReference(resource) : BoxInt32(-1);
}

double Impl_asset_get_type(const char* name) {
    const TWResource* resource = FindAssetByName(name);
    return resource ? GetAssetType(resource) : kAssetUnknown;
}

// Shared by the two tag searches. An empty tag list finds no assets, and the manager is not asked.
std::vector<TWResource*> AssetsWithTags(const twval& tags, int32_t type) {
    std::vector<const char*> texts = TagTexts(tags);
    if (texts.empty()) return {};
    return TagManager::Instance().GetAssetsWithTags(texts.data(), type, static_cast<int32_t>(texts.size()));
}

twval Impl_tag_get_asset_ids(twval tags, int32_t assetType) {
    return AssetReferences(AssetsWithTags(tags, KeyAssetType(assetType)));
}

// Returns names where tag_get_asset_ids returns references. Scripts pass no type here, so
// kAssetUnknown goes to the search in its place.
twval Impl_tag_get_assets(twval tags) {
    const std::vector<TWResource*> assets = AssetsWithTags(tags, kAssetUnknown);
    std::vector<const char*> names;
    names.reserve(assets.size());
    for (const TWResource* asset : assets) names.push_back(AssetName(asset));
    return StringArray(names);
}

twval Impl_asset_get_tags(twval asset, Optional<int32_t> assetType) {
    const TagList* list = TagManager::Instance().FindAssetTags(AssetKeyFromArgument(asset, assetType));
    // No tag list for the asset gives an empty array, not an error. The conditional makes a
    // temporary vector, which lives until StringArray has returned.
    return StringArray(list ? list->tags : std::vector<const char*>{});
}

// The same steps as Impl_asset_has_any_tag apart from the final flag, so a change to one usually
// belongs in both. An empty tag list answers false in both, even here, where "has all of none"
// might be expected to hold.
bool Impl_asset_has_tags(twval asset, twval tags, Optional<int32_t> assetType) {
    const uint64_t key = AssetKeyFromArgument(asset, assetType);
    std::vector<const char*> texts = TagTexts(tags);
    return !texts.empty() &&
           TagManager::Instance().AssetHasTags(key, texts.data(), static_cast<int32_t>(texts.size()), true);
}

bool Impl_asset_has_any_tag(twval asset, twval tags, Optional<int32_t> assetType) {
    const uint64_t key = AssetKeyFromArgument(asset, assetType);
    std::vector<const char*> texts = TagTexts(tags);
    return !texts.empty() &&
           TagManager::Instance().AssetHasTags(key, texts.data(), static_cast<int32_t>(texts.size()), false);
}

// Takes no tag list, so the empty-list test of the other tag built-ins has no counterpart; the
// result is whatever the manager reports for the key.
bool Impl_asset_clear_tags(twval asset, Optional<int32_t> assetType) {
    return TagManager::Instance().ClearTags(AssetKeyFromArgument(asset, assetType));
}

}  // namespace

// The table readers go in first, so they are in place by the time the built-ins that look assets
// up exist.
void RegisterAssetBuiltins() {
    RegisterAssetTables();

    DefineBuiltin<Impl_asset_get_ids, "asset_get_ids", "type">({.attributes = 0});
    DefineBuiltin<Impl_asset_get_index, "asset_get_index", "name">({.attributes = 0});
    DefineBuiltin<Impl_asset_get_type, "asset_get_type", "name">({.attributes = 0});
    DefineBuiltin<Impl_tag_get_asset_ids, "tag_get_asset_ids", "tags", "asset_type">({.attributes = 0});
    DefineBuiltin<Impl_tag_get_assets, "tag_get_assets", "tags">({.attributes = 0});
    // The length leaves out the optional asset_type: 1 where the asset alone is required, 2 for
    // the built-ins below that also need tags.
    DefineBuiltin<Impl_asset_get_tags, "asset_get_tags", "asset", "asset_type">({.attributes = 0, .length = 1});
    DefineBuiltin<ChangeTags<&TagManager::AddTags>, "asset_add_tags", "asset", "tags", "asset_type">(
        {.attributes = 0, .length = 2});
    DefineBuiltin<ChangeTags<&TagManager::RemoveTags>, "asset_remove_tags", "asset", "tags", "asset_type">(
        {.attributes = 0, .length = 2});
    DefineBuiltin<Impl_asset_has_tags, "asset_has_tags", "asset", "tags", "asset_type">(
        {.attributes = 0, .length = 2});
    DefineBuiltin<Impl_asset_has_any_tag, "asset_has_any_tag", "asset", "tags", "asset_type">(
        {.attributes = 0, .length = 2});
    DefineBuiltin<Impl_asset_clear_tags, "asset_clear_tags", "asset", "asset_type">({.attributes = 0, .length = 1});
}

}  // namespace tw
