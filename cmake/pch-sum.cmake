# Writes the checksum of a precompiled header (IN) to OUT, which the compiler
# cache hashes in its place (see KorvelPch.cmake). The checksum alone, with no
# path, so that a clone in another folder has the same one.
file(MD5 "${IN}" sum)
file(WRITE "${OUT}" "${sum}\n")
