#pragma once
// MD5 digests through libcrypto, written as 32 lower-case hexadecimal digits
// (the form file lists, archive descriptions and scripts use). Feed bytes in
// pieces of any size, then take the digest once.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace engine {

class Md5 {
public:
    Md5();
    ~Md5();
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;

    // False when libcrypto could not set up the digest; Update and Final then
    // fail too.
    bool Ready() const { return m_ready; }
    bool Update(const void* data, std::size_t size);
    // The digest of everything fed so far; empty on failure. The object is
    // spent afterwards.
    std::string Final();

    // The digest of one piece of memory; empty on failure.
    static std::string Of(std::string_view bytes);

private:
    struct FreeContext {
        void operator()(evp_md_ctx_st* context) const;
    };
    std::unique_ptr<evp_md_ctx_st, FreeContext> m_context;
    bool m_ready = false;
};

}  // namespace engine
