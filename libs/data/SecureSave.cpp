#include "data/SecureSave.h"

#include "base/Base64.h"
#include "base/DigestText.h"
#include "base/LoadSave.h"
#include "base/MemoryManager.h"
#include "base/SystemQueries.h"
#include "data/BufferTable.h"
#include "data/DsMap.h"
#include "data/Json.h"
#include "twvm/HandleScope.h"
#include "twvm/Leaves.h"

namespace tw {

std::string SecureSaveHeaderFor(std::string_view machineId) {
    // Two SHA-1 texts of 40 characters: the second also hashes the first, so the whole header
    // follows from the identifier and no half of it is a plain digest of it.
    const std::string id(machineId);
    const std::string first = DigestHex(DigestKind::kSha1, "korvel secure save\n" + id);
    return first + DigestHex(DigestKind::kSha1, first + id);
}

std::string SecureSaveHeader() {
    char* id = GetMachineId();
    std::string header = SecureSaveHeaderFor(id ? id : "");
    TW_FREE(id);
    return header;
}

std::string SecureSaveText(CDS_Map* map) {
    const VXString* json = F_JsonEncode(map, false);
    // The JSON text and its zero byte are encoded, so the decoded text ends itself.
    return SecureSaveHeader() + Base64Text(std::string_view(json->Text(), json->Length() + 1));
}

twval SecureLoadBody(std::string_view base64) {
    // The decoder stops at "=" or a foreign character; the JSON text ends at its zero byte.
    const std::string decoded = Base64DecodeUpToZero(base64);
    HandleScope scope;
    const twval json = scope.Hold(BoxLeaf(VXString::FromBytes(decoded.data(), decoded.size())));
    return F_JsonDecode(json);
}

double SecureSaveFile(CDS_Map* map, const char* name) {
    const std::string text = SecureSaveText(map);
    return LoadSave_WriteSaveFile(name, text.data(), text.size()) ? 0 : -1;
}

twval SecureLoadFile(const char* name) {
    int32_t size = 0;
    uint8_t* block = LoadSave_ReadSaveFile(name, &size);
    if (!block) return BoxDouble(-1);
    const std::string_view text(reinterpret_cast<const char*>(block), static_cast<size_t>(size));
    const std::string header = SecureSaveHeader();
    twval result = BoxDouble(-1);
    // A file shorter than the header fails here.
    if (text.size() >= kSecureHeaderLength && text.substr(0, kSecureHeaderLength) == header)
        result = SecureLoadBody(text.substr(kSecureHeaderLength));
    TW_FREE(block);
    return result;
}

double SecureSaveBuffer(CDS_Map* map, int32_t index) {
    const std::string text = SecureSaveText(map);
    HandleScope scope;
    const twval value = scope.Hold(BoxLeaf(VXString::FromBytes(text.data(), text.size())));
    return BufferWrite(index, kBufferText, value);
}

twval SecureLoadBuffer(int32_t index) {
    IBuffer* buffer = GetBuffer(index);
    if (!buffer) return BoxDouble(-1);
    const int64_t size = buffer->size;
    char header[kSecureHeaderLength] = {};  // bytes past a buffer's end read as zero
    buffer->ReadBlock(header, 1, static_cast<int32_t>(kSecureHeaderLength));
    if (std::string_view(header, kSecureHeaderLength) != SecureSaveHeader()) return BoxDouble(-1);
    // The rest of the buffer after a header at its start, and no more: on a wrap buffer one byte
    // more would come round to the header again.
    const int64_t rest = size > static_cast<int64_t>(kSecureHeaderLength) ? size - kSecureHeaderLength : 0;
    std::string body(static_cast<size_t>(rest), '\0');
    const int32_t got = buffer->ReadBlock(body.data(), 1, static_cast<int32_t>(rest));
    body.resize(static_cast<size_t>(got > 0 ? got : 0));
    return SecureLoadBody(body);
}

}  // namespace tw
