/*
 * Builds a P-256 key and an X.509 certificate signed by that same key, returns both as PEM text,
 * and writes such text to disk with chosen permissions. The key, certificate, extensions and text
 * buffers live in owning pointers, so a check that throws midway still frees them. Order matters
 * in the build: the public key and subject name go in before the steps that read them, and signing
 * comes last because it covers all the fields.
 */
#include "tls/selfsigned.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace fb::tls {
namespace {

// F must return void, so buffers use BIO_free_all; BIO_free returns int and would not fit.
template <class T, void (*F)(T*)> struct Deleter {
    void operator()(T* p) const { F(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;

void check(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string("TLS certificate: ") + what);
}

// The BIO still owns mem, so the text is copied out, by length because no terminating zero is
// promised.
std::string bioText(BIO* bio) {
    BUF_MEM* mem = nullptr;
    BIO_get_mem_ptr(bio, &mem);
    return std::string(mem->data, mem->length);
}

void addExtension(X509* cert, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Issuer and subject are both cert because it signs itself. The "hash" key identifier is
    // computed from the subject's public key, which must therefore be set already.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    ExtPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
    check(ext != nullptr, "extension");
    // X509_add_ext stores a copy, so ext still frees its own object; -1 appends.
    check(X509_add_ext(cert, ext.get(), -1) == 1, "add extension");
}

} // namespace

CertificatePair makeSelfSigned(const std::vector<std::string>& dnsNames,
                               const std::vector<std::string>& ipAddresses, int days) {
    KeyPtr key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation");

    CertPtr cert(X509_new());
    check(cert != nullptr, "certificate");
    // Versions count from zero: 2 means v3, which extensions require.
    check(X509_set_version(cert.get(), 2) == 1, "version");

    unsigned char serial[16];
    check(RAND_bytes(serial, sizeof serial) == 1, "serial");
    // Clearing the top bit keeps the serial positive: a first byte of 0xff becomes 0x7f.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    check(bn != nullptr, "serial");
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);

    // Starting a minute back admits a client whose clock runs slightly behind.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), static_cast<long>(days) * 24 * 3600);
    check(X509_set_pubkey(cert.get(), key.get()) == 1, "public key");

    const std::string cn = dnsNames.empty() ? std::string("localhost") : dnsNames.front();
    // The name belongs to cert: entries added through it change the certificate, and it must not
    // be freed here.
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("Fieldbook loopback"), -1, -1,
                               0);
    check(X509_set_issuer_name(cert.get(), name) == 1, "issuer");

    std::string san;
    for (const auto& d : dnsNames)
        san += (san.empty() ? "" : ",") + std::string("DNS:") + d;
    for (const auto& ip : ipAddresses)
        san += (san.empty() ? "" : ",") + std::string("IP:") + ip;
    if (!san.empty())
        addExtension(cert.get(), NID_subject_alt_name, san);
    // A CA flag lets clients use this very certificate as their trust anchor.
    addExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign");
    addExtension(cert.get(), NID_ext_key_usage, "serverAuth");
    addExtension(cert.get(), NID_subject_key_identifier, "hash");

    // Success is the signature's length, hence the test for a positive value rather than 1.
    check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "signing");

    CertificatePair out;
    BioPtr certBio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_X509(certBio.get(), cert.get()) == 1, "write certificate");
    out.certificatePem = bioText(certBio.get());
    BioPtr keyBio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr,
                                   nullptr) == 1,
          "write key");
    out.privateKeyPem = bioText(keyBio.get());
    return out;
}

void writeFile(const std::string& path, const std::string& text, bool privateFile) {
    const mode_t mode = privateFile ? 0600 : 0644;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        throw std::runtime_error("cannot write " + path);
    ::fchmod(fd, mode);
    const char* p = text.data();
    std::size_t left = text.size();
    // A write may take only part of the text: if 600 of 1000 bytes go out, the next pass sends the
    // remaining 400.
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n <= 0) {
            ::close(fd);
            throw std::runtime_error("cannot write " + path);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    ::close(fd);
}

} // namespace fb::tls
