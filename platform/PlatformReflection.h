#pragma once
// Script access to the SDK facades and the small platform facades.

void RegisterPlatformTypes();
