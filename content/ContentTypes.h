#pragma once
// Registers the content classes scripts reach, with their access. Safe to
// call more than once.

void RegisterContentTypes();
