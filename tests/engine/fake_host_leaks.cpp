// Sanitizer settings of the programs that run the fake cloud host in their
// own process. FreeRDP 2.11's server keeps the key and certificate it loads
// for every TLS accept (tls_accept never frees them): the library's leak,
// not the tests'. Full stacks let the suppression find its frame under
// OpenSSL's. FreeRDP's one-off BIO method leak is in tests/lsan.supp, which
// every test program runs with.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:tls_accept\n";
}
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
