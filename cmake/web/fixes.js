// The JavaScript side of Debian's emscripten 3.1.6, mended for a 64-bit
// program lowered to 32 bits (-sMEMORY64=2): there the program hands its
// pointers and sizes to JavaScript as BigInt, which parts of the library
// still take for Numbers. Linked with --js-library, these take the place of
// the library's own.
mergeInto(LibraryManager.library, {
  // Copies of 512 bytes and more, which the C library of builds at -O1 to -O3
  // hands to JavaScript (-Oz's copies them itself): copyWithin takes no BigInt.
  emscripten_memcpy_big: function(dest, src, num) {
    HEAPU8.copyWithin(Number(dest), Number(src), Number(src) + Number(num));
  },
  // The C library asks for the environment as it starts; the program reads
  // none of it, and in a page there is none: no strings. (The library's own
  // adds BigInt pointers to Numbers and writes 32 bits into 64-bit sizes.)
  environ_sizes_get: function(penviron_count, penviron_buf_size) {
    HEAP64[Number(penviron_count) >> 3] = BigInt(0);
    HEAP64[Number(penviron_buf_size) >> 3] = BigInt(0);
    return 0;
  },
  environ_get: function(environ, environ_buf) {
    return 0;
  },
});
