#pragma once

#include "core/sync/SyncDocument.h"
#include "core/sync/SyncObjectState.h"

namespace brovik {

class ManagedObject;

// Reads a stored clipping or clip group into the input of the field dictionary.
// Runs on the queue of the object's context; never changes the object.
namespace SyncStoredObject {

// The object's attributes with their types and values, its changed keys and,
// for a clipping, its clip group's id. In changed-only mode the values of
// unchanged attributes are not read (they would be skipped anyway), so an edit
// never loads large binary values it does not touch.
SyncObjectState state(const ManagedObject& object, bool changedOnly);

// SyncDocument::fieldsOf over state().
SyncFieldValues fieldsOf(const ManagedObject& object, bool changedOnly);

} // namespace SyncStoredObject

} // namespace brovik
