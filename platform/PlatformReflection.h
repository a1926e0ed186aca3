#pragma once
// Script access to the plug-in hub, the SDK facades and the small platform facades.

void RegisterPlatformTypes();
