#pragma once

// A folder's tree in one value, for comparing folders before and after an operation: each
// relative path with its file's content, or "<folder>".

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace test_support {

using FileTree = std::map<std::string, std::string>;

inline FileTree ReadTree(const std::filesystem::path& root) {
    FileTree tree;
    std::error_code ec;
    if (!std::filesystem::exists(root, ec))
        return tree;
    for (auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string name = std::filesystem::relative(entry.path(), root).string();
        if (entry.is_directory()) {
            tree[name] = "<folder>";
        } else {
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream content;
            content << in.rdbuf();
            tree[name] = content.str();
        }
    }
    return tree;
}

// Makes the tree under `root`: "<folder>" entries become folders, the others files.
inline void WriteTree(const std::filesystem::path& root, const FileTree& tree) {
    std::filesystem::create_directories(root);
    for (auto& [name, content] : tree) {
        const auto path = root / name;
        if (content == "<folder>") {
            std::filesystem::create_directories(path);
        } else {
            std::filesystem::create_directories(path.parent_path());
            std::ofstream(path, std::ios::binary) << content;
        }
    }
}

} // namespace test_support
