// The "hashload virus" figures of the content signature tables. Not built yet.
#pragma once

// Returns the signatures counted; the tables do not exist yet, so none are.
int virus_hashload();
