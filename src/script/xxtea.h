#pragma once

// XXTEA (Corrected Block TEA) over byte strings, the cipher of enciphered
// script chunks and chunk archives.
//
// The key is 16 bytes read as four little-endian words: a shorter key is
// padded with zero bytes, a longer one is cut to its first 16 bytes.
// Data are packed into little-endian words; enciphering appends one word
// holding the plain length, which deciphering checks and strips.
//
// Results are new malloc'd buffers one zero byte longer than the length
// written to *ret_length; the caller frees them.

// Never fails for inputs whose enciphered length fits 32 bits; null otherwise.
unsigned char* xxtea_encrypt(const unsigned char* data, unsigned int data_len,
                             const unsigned char* key, unsigned int key_len,
                             unsigned int* ret_length);

// Null (and *ret_length 0) for empty input or an implausible length word,
// that is a wrong key, damaged data or data that were never enciphered.
unsigned char* xxtea_decrypt(const unsigned char* data, unsigned int data_len,
                             const unsigned char* key, unsigned int key_len,
                             unsigned int* ret_length);
