#include "Keystead/SubjectDN.h"

// SubjectDN is a plain value record; its accessors are defined in the header.
