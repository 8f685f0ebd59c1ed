/*
 * Copies one response record into another, replacing the target's header list.
 */
#include "storage/CloudResponseInfo.h"

#include "storage/StorageErrors.h"

void TCloudResponseInfo::Assign(const TAssignable& Source) {
  const auto* source = dynamic_cast<const TCloudResponseInfo*>(&Source);
  if (source == nullptr) {
    throw EConvertError("Invalid source class. " + ClassName() + " object expected.");
  }
  // Clear below would otherwise empty the list that is about to be copied.
  if (source == this) return;
  StatusCode = source->StatusCode;
  StatusMessage = source->StatusMessage;
  ServiceCode = source->ServiceCode;
  if (FHeaders) {
    FHeaders->Clear();
  } else {
    FHeaders = std::make_unique<TNameValueList>();
  }
  // A source without headers leaves an empty list here, not a null one.
  if (source->FHeaders) {
    for (const auto& [name, value] : source->FHeaders->Entries()) FHeaders->Add(name, value);
  }
}
