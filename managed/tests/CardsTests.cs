// The camera's cards from .NET against a simulated camera
// (LUMACORD_SIM_CAMERAS="VARKO W 8;VARKO P5313"): storages, the DCIM
// folders and the pictures listed in batches, one object's information, a
// download by handle, the thumbnail, and protection with the camera's
// refusal of a delete.
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;

namespace Orvanta.Lumacord.Tests
{
    public sealed class SimulatedCardsTests : IDisposable
    {
        private const UInt32 Slot1 = 0x00010001;
        private readonly HostWindow m_window = new HostWindow();
        private readonly CameraManagerW m_manager = new CameraManagerW();
        private string m_id;

        public void Dispose()
        {
            m_manager.Dispose();
            m_window.Dispose();
        }

        private void ConnectPlain()
        {
            m_id = SimulatedSession.ConnectBoth(m_manager, m_window);
        }

        private IList<CameraObjectInfo> ListAll(UInt32 parent, UInt16 format, Int32 batch)
        {
            CameraObjectListing listing;
            Check.True(m_manager.OpenCameraObjectListing(m_id, Slot1, format, parent, out listing), "open");
            var all = new List<CameraObjectInfo>();
            using (listing)
            {
                while (!listing.AtEnd)
                {
                    IList<CameraObjectInfo> page;
                    Check.True(m_manager.ReadCameraObjectListing(m_id, listing, batch, out page), "read");
                    Check.True(page.Count <= batch, "a batch at most");
                    all.AddRange(page);
                }
                Check.Equal(listing.Count, all.Count + listing.Gone, "every object read or gone");
            }
            return all;
        }

        [Test]
        public void ListsTheCardsFoldersAndPictures()
        {
            ConnectPlain();
            IList<CameraStorage> storages;
            Check.True(m_manager.GetCameraStorages(m_id, out storages), "GetCameraStorages");
            Check.Equal(2, storages.Count, "two cards");
            Check.Equal(Slot1, storages[0].StorageId, "slot 1");
            Check.Equal("SD CARD", storages[0].Description, "description");

            IList<CameraObjectInfo> root = ListAll(CameraObjectFilter.Root, CameraObjectFilter.AllFormats, 5);
            Check.Equal(1, root.Count, "DCIM alone at the root");
            Check.True(root[0].IsFolder && root[0].Name == "DCIM", "DCIM");
            IList<CameraObjectInfo> dcim = ListAll(root[0].Handle, CameraObjectFilter.AllFormats, 5);
            Check.Equal("100VARKO", dcim.Single().Name, "the pictures' folder");
            IList<CameraObjectInfo> pictures = ListAll(dcim[0].Handle, CameraObjectFilter.AllFormats, 1);
            Check.True(pictures.Count >= 2, "the sample pictures: " + pictures.Count);
            foreach (CameraObjectInfo p in pictures)
            {
                Check.Equal(dcim[0].Handle, p.Parent, "in the folder");
                Check.True(p.Name.EndsWith(".JPG") && p.Size > 0 && p.CaptureTime.HasValue, p.Name);
            }
            CameraObjectInfo again;
            Check.True(m_manager.GetCameraObjectInfo(m_id, pictures[0].Handle, out again), "GetCameraObjectInfo");
            Check.Equal(pictures[0].Name, again.Name, "the same object");
            Check.Equal(ListAll(CameraObjectFilter.AllFolders, 0x3801, 3).Count, pictures.Count, "all JPEGs of slot 1");
        }

        [Test]
        public void DownloadsThumbnailsAndProtection()
        {
            ConnectPlain();
            CameraObjectInfo picture = ListAll(CameraObjectFilter.AllFolders, 0x3801, 10).First();
            string folder = Path.Combine(Path.GetTempPath(), "lumabridge-cards-" + Guid.NewGuid().ToString("N"));
            Directory.CreateDirectory(folder);
            try
            {
                string saved;
                Check.True(m_manager.DownloadCameraObject(m_id, folder, picture.Handle, false, out saved), "download");
                Check.Equal(Path.Combine(folder, picture.Name), saved, "under the camera's name");
                Check.Equal((long)picture.Size, new FileInfo(saved).Length, "whole");
                Check.True(m_manager.DownloadCameraObject(m_id, folder, picture.Handle, false, out saved), "again");
                Check.True(saved.EndsWith("_1.JPG"), "the next free name: " + saved);
            }
            finally
            {
                Directory.Delete(folder, true);
            }
            UInt64 received, total;
            Check.True(m_manager.GetTransferProgress(m_id, out received, out total) && total == 0, "none running");
            UInt64 inFile;
            Check.True(m_manager.GetTransferProgressEx(m_id, out received, out inFile, out total) &&
                       received == 0 && inFile == 0 && total == 0, "none running, as it arrives");
            Check.True(!m_manager.GetTransferProgressEx("no such camera", out received, out inFile, out total),
                       "no such camera");

            byte[] thumbnail;
            UInt32 width, height;
            Check.True(m_manager.GetCameraObjectThumb(m_id, picture.Handle, out thumbnail, out width, out height), "thumb");
            Check.True(thumbnail.Length == picture.ThumbSize && thumbnail[0] == 0xFF && thumbnail[1] == 0xD8, "a JPEG");
            Check.True(width == 160 && height == 120, "160x120");

            UInt32 error;
            UInt16 response;
            Int32 systemError, failure;
            Check.True(m_manager.SetCameraObjectProtection(m_id, picture.Handle, true), "protect");
            Check.True(!m_manager.DeleteCameraObject(m_id, picture.Handle), "a protected picture stays");
            m_manager.GetLastErrorDetail(m_id, out error, out response, out systemError, out failure);
            Check.Equal(0x1100Au, error, "error code");
            Check.Equal((UInt16)0x200D, response, "ObjectWriteProtected");
            Check.Equal(CameraFailure.Response, failure, "the camera's answer");
            CameraObjectInfo info;
            Check.True(m_manager.GetCameraObjectInfo(m_id, picture.Handle, out info) && info.Protected, "protected");
            Check.True(m_manager.SetCameraObjectProtection(m_id, picture.Handle, false), "unprotect");
            Check.True(!m_manager.DeleteCameraObject(m_id, 0x7FFF0000), "no such object");
            m_manager.GetLastErrorDetail(m_id, out error, out response, out systemError, out failure);
            Check.Equal((UInt16)0x2009, response, "InvalidObjectHandle");
        }
    }
}
