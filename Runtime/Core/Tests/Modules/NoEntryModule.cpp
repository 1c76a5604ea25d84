// A shared object without an InitializeModule entry.
extern "C" __attribute__((visibility("default"))) int NotAModuleEntry()
{
	return 42;
}
