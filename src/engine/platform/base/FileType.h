#pragma once

#include <string>
#include <vector>

namespace brindle {

// A container type, named by its MIME type.
using FileType = std::string;

namespace filetype {
inline const FileType QuickTimeMovie = "video/quicktime";
inline const FileType MPEG4 = "video/mp4";
inline const FileType AppleM4V = "video/x-m4v";
inline const FileType AppleM4A = "audio/x-m4a";
inline const FileType MPEGLayer3 = "audio/mpeg";
inline const FileType ThreeGPP = "video/3gpp";
inline const FileType WAVE = "audio/x-wav";
inline const FileType AIFC = "audio/x-aifc";
inline const FileType AIFF = "audio/x-aiff";
inline const FileType ThreeGPP2 = "video/3gpp2";

// Every type the export session writes, in the order it lists them.
const std::vector<FileType>& all();
// Types that can hold a picture.
bool holdsVideo(const FileType& type);
}  // namespace filetype

}  // namespace brindle
