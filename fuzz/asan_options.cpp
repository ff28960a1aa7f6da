// Sanitizer defaults compiled into every fuzz target.  The system picture
// library refuses some damaged headers by asking for an impossible amount of
// memory and taking the null it gets back, as it does in a real process; here
// it gets that null too instead of a report that ends the run.  Our own code
// allocates with new, which still reports such a size.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
